#pragma once
// The nearest hit of a ray cast.

#include <engine/GameObject.h>
#include <engine/Math.h>

namespace physics {

class Collider;
class Rigidbody;

// Whether a query sees trigger colliders.
enum class QueryTriggers { Collide, Ignore };

struct RaycastHit {
    engine::Vector3 point;   // world space
    engine::Vector3 normal;  // world space, of the surface that was hit
    float distance = 0;      // from the ray's origin, world units
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;  // null for a static collider

    engine::GameObject& gameObject() const;
    engine::Transform& transform() const { return gameObject().transform(); }
};

}  // namespace physics
