#pragma once
// Makes the object's body move under physics: dynamic bodies fall under gravity, take forces and
// collisions and write their pose back to the object's transform after each physics step; kinematic
// bodies follow their transform (or MovePosition/MoveRotation), push dynamic bodies and ignore forces.
// The shape comes from the colliders on the same object; a body without colliders moves but touches
// nothing. Writing the object's transform teleports the body.
//
// Units: world units, seconds, kilograms; angular velocity in degrees per second about world axes.

#include <engine/Component.h>
#include <engine/Math.h>

#include <cstdint>

namespace physics {

class PhysicsWorld;

enum class ForceMode {
    Force,           // newtons, applied over one physics step: scaled by mass and step length
    Acceleration,    // as Force, but independent of mass
    Impulse,         // newton-seconds, applied at once: scaled by mass
    VelocityChange,  // world units per second added at once, independent of mass
};

// Axes held still, in world space.
enum RigidbodyConstraints : std::uint32_t {
    kConstraintsNone = 0,
    kFreezePositionX = 1u << 0,
    kFreezePositionY = 1u << 1,
    kFreezePositionZ = 1u << 2,
    kFreezeRotationX = 1u << 3,
    kFreezeRotationY = 1u << 4,
    kFreezeRotationZ = 1u << 5,
    kFreezePosition = kFreezePositionX | kFreezePositionY | kFreezePositionZ,
    kFreezeRotation = kFreezeRotationX | kFreezeRotationY | kFreezeRotationZ,
    kFreezeAll = kFreezePosition | kFreezeRotation,
};

class Rigidbody : public engine::Component {
  public:
    static constexpr float kDefaultMass = 1.0f;
    static constexpr float kDefaultAngularDrag = 0.05f;

    float mass() const { return mass_; }
    void SetMass(float mass);
    bool useGravity() const { return useGravity_; }
    void SetUseGravity(bool use);
    bool isKinematic() const { return isKinematic_; }
    void SetKinematic(bool kinematic);
    std::uint32_t constraints() const { return constraints_; }
    void SetConstraints(std::uint32_t constraints);
    // Fraction of the speed lost per second (0 keeps all of it).
    float drag() const { return drag_; }
    void SetDrag(float drag);
    float angularDrag() const { return angularDrag_; }
    void SetAngularDrag(float drag);
    // A fast dynamic body is swept along its step so that it cannot pass through a thin collider. Off for
    // a body that touches nothing it could pass through: the sweep is then a broad-phase query per step
    // for nothing.
    bool continuousCollision() const { return continuousCollision_; }
    void SetContinuousCollision(bool on);

    engine::Vector3 velocity() const;
    void SetVelocity(engine::Vector3 velocity);
    engine::Vector3 angularVelocity() const;  // degrees per second
    void SetAngularVelocity(engine::Vector3 degreesPerSecond);

    // Forces act on dynamic bodies only and are used up by the next physics step.
    void AddForce(engine::Vector3 force, ForceMode mode = ForceMode::Force);
    void AddTorque(engine::Vector3 torque, ForceMode mode = ForceMode::Force);
    // A push away from the centre (towards it for a negative force). It falls off linearly to nothing at
    // the radius, and a body beyond the radius is not pushed; a radius of 0 means full strength at any
    // distance. The upwards modifier moves the centre down by that much, which lifts what it pushes.
    void AddExplosionForce(float force, engine::Vector3 center, float radius, float upwardsModifier = 0,
                           ForceMode mode = ForceMode::Force);

    // Kinematic bodies travel to the target during the next physics step, pushing what is in the way;
    // dynamic bodies are placed there at once.
    void MovePosition(engine::Vector3 position);
    void MoveRotation(engine::Quaternion rotation);

    void Sleep();
    void WakeUp();
    bool IsSleeping() const;

    engine::Vector3 position() const;
    engine::Quaternion rotation() const;

    void OnEnable() override;
    void OnDisable() override;

  private:
    friend class PhysicsWorld;
    // Sends mass, gravity, kinematic, constraints, drag and continuous collision to the body.
    void PushSettings();

    float mass_ = kDefaultMass;
    bool useGravity_ = true;
    bool isKinematic_ = false;
    std::uint32_t constraints_ = kConstraintsNone;
    float drag_ = 0;
    float angularDrag_ = kDefaultAngularDrag;
    bool continuousCollision_ = true;
    // Kept while no body exists, and read from the body while one does.
    engine::Vector3 velocity_;
    engine::Vector3 angularVelocity_;
    PhysicsWorld* physics_ = nullptr;  // set while attached
};

}  // namespace physics
