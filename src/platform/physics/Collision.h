#pragma once
// What a contact callback learns about the other party.

#include <engine/GameObject.h>
#include <engine/Math.h>

#include <string>
#include <vector>

namespace physics {

class Collider;
class Rigidbody;

struct ContactPoint {
    engine::Vector3 point;   // world space
    engine::Vector3 normal;  // world space, pointing from the other object towards this one
    float separation = 0;    // negative while the shapes overlap
};

// Valid only during the callback that receives it.
struct Collision {
    Collider* collider = nullptr;      // the other object's collider
    Rigidbody* rigidbody = nullptr;    // the other object's body, or null for a static collider
    engine::Vector3 relativeVelocity;  // the other's velocity minus this one's, world units per second
    std::vector<ContactPoint> contacts;

    engine::GameObject& gameObject() const;
    const std::string& tag() const { return gameObject().tag(); }
};

}  // namespace physics
