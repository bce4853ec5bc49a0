#pragma once
// The physics of one World: every body and collider of its active and persistent scenes, stepped at the
// fixed step after the components' FixedUpdate. Before a step the bodies whose objects were moved by game
// code take their new pose; after it the dynamic bodies that moved write theirs back, and the contact and
// trigger callbacks run. Bodies join when their component is enabled and leave when it is disabled or
// destroyed.

#include <engine/Math.h>
#include <engine/World.h>
#include <physics/LayerMask.h>
#include <physics/RaycastHit.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace physics {

class Collider;
class Rigidbody;
enum class ForceMode;

class PhysicsWorld final : public engine::WorldService {
  public:
    static constexpr engine::Vector3 kDefaultGravity = {0, -9.81f, 0};
    // The reach of a ray cast given no distance.
    static constexpr float kMaxRayDistance = 1.0e5f;

    PhysicsWorld();
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The World's physics, made on first use. Roles that use physics should make it at start, so that it
    // steps in a known place among the services.
    static PhysicsWorld& Of(engine::World& world);

    engine::Vector3 gravity() const;
    void SetGravity(engine::Vector3 gravity);

    // The layer collision matrix: all layers touch each other until told otherwise.
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;

    // The nearest collider on one of the mask's layers that the ray meets within maxDistance.
    std::optional<RaycastHit> Raycast(engine::Vector3 origin, engine::Vector3 direction,
                                      float maxDistance = kMaxRayDistance, LayerMask layerMask = kAllLayers,
                                      QueryTriggers triggers = QueryTriggers::Collide);

    // Counts, for tests and benchmarks.
    size_t BodyCount() const;
    size_t AwakeBodyCount() const;
    // Bullet spaces held, the one of group 0 included.
    size_t SpaceCount() const;

    void FixedStep(float dt) override;

  private:
    friend class Collider;
    friend class Rigidbody;
    class Impl;

    void Attach(Collider& collider);
    void Detach(Collider& collider);
    void Rebuild(Collider& collider);
    void Attach(Rigidbody& body);
    void Detach(Rigidbody& body);
    void PushSettings(Rigidbody& body);
    bool HasBody(const Rigidbody& body) const;
    engine::Vector3 Velocity(const Rigidbody& body) const;
    engine::Vector3 AngularVelocity(const Rigidbody& body) const;
    void SetVelocity(Rigidbody& body, engine::Vector3 velocity);
    void SetAngularVelocity(Rigidbody& body, engine::Vector3 degreesPerSecond);
    void AddForce(Rigidbody& body, engine::Vector3 force, ForceMode mode);
    void AddTorque(Rigidbody& body, engine::Vector3 torque, ForceMode mode);
    void MoveKinematic(Rigidbody& body, std::optional<engine::Vector3> position,
                       std::optional<engine::Quaternion> rotation);
    void Sleep(Rigidbody& body);
    void WakeUp(Rigidbody& body);
    bool IsSleeping(const Rigidbody& body) const;

    std::unique_ptr<Impl> impl_;
};

}  // namespace physics
