#pragma once
// The geometry a mesh collider is made from: positions and triangles, in the object's local space.
// Shared between colliders (a piece and its shell use the same one); the physics world cooks each mesh
// once and keeps the cooked form while a collider uses it.

#include <engine/Math.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace physics {

struct CollisionMesh {
    std::vector<engine::Vector3> vertices;
    std::vector<std::uint32_t> indices;  // three per triangle, into vertices

    size_t triangleCount() const { return indices.size() / 3; }
};

using SharedCollisionMesh = std::shared_ptr<const CollisionMesh>;

}  // namespace physics
