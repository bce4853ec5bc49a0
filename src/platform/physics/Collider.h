#pragma once
// The base of the colliders. The solid colliders of an object form its body (moved by the object's
// Rigidbody, or static without one); each trigger collider is a volume of its own that reports what
// enters it and pushes nothing. A collider takes part while it is enabled on an active object.

#include <engine/Component.h>
#include <engine/Math.h>
#include <physics/CollisionMesh.h>

#include <cstdint>

namespace physics {

class PhysicsWorld;
class Rigidbody;

// The plain description of a collider's shape, in the object's local space (before its scale).
struct ColliderShape {
    enum class Kind { Box, Sphere, Mesh };
    Kind kind = Kind::Box;
    engine::Vector3 center;            // offset from the object's origin
    engine::Vector3 size = {1, 1, 1};  // box: full extents
    float radius = 0.5f;               // sphere
    SharedCollisionMesh mesh;          // mesh
    bool convex = false;               // mesh: its convex hull instead of its triangles
};

class Collider : public engine::Component {
  public:
    bool isTrigger() const { return isTrigger_; }
    void SetTrigger(bool trigger);

    // Colliders of different groups never touch, and group 0 (the default) is a group like any other. The
    // server keeps many boards in one place, and pieces of different boards must not push each other;
    // each group is simulated on its own, so groups cost nothing to each other. A body's solid colliders
    // share one group: the group of its first solid collider (a warning is logged when they differ).
    // Each trigger collider keeps its own group. Ray casts see every group.
    std::uint64_t collisionGroup() const { return collisionGroup_; }
    void SetCollisionGroup(std::uint64_t group);

    float friction() const { return friction_; }
    void SetFriction(float friction);
    float bounciness() const { return bounciness_; }  // 0 keeps no speed in a bounce, 1 keeps all of it
    void SetBounciness(float bounciness);

    // The Rigidbody on the same object, or null.
    Rigidbody* attachedRigidbody() const;

    virtual ColliderShape shape() const = 0;

    void OnEnable() override;
    void OnDisable() override;

  protected:
    Collider() = default;
    // A property that shapes the collision changed: the body is rebuilt.
    void Changed();

  private:
    friend class PhysicsWorld;
    bool isTrigger_ = false;
    std::uint64_t collisionGroup_ = 0;
    float friction_ = 0.5f;
    float bounciness_ = 0;
    std::uint64_t physicsId_ = 0;  // set while registered with the physics world
};

}  // namespace physics
