#pragma once
// A collider from a mesh. Convex uses the mesh's convex hull and suits moving bodies; otherwise the
// triangles themselves collide, which only static and kinematic bodies may use: a dynamic body with a
// triangle mesh collides with its convex hull instead, and a warning says so. A collider without a mesh
// takes part in nothing.

#include <physics/Collider.h>

namespace physics {

class MeshCollider : public Collider {
  public:
    const SharedCollisionMesh& sharedMesh() const { return mesh_; }
    void SetSharedMesh(SharedCollisionMesh mesh) {
        mesh_ = std::move(mesh);
        Changed();
    }
    bool convex() const { return convex_; }
    void SetConvex(bool convex) {
        convex_ = convex;
        Changed();
    }

    ColliderShape shape() const override {
        ColliderShape s;
        s.kind = ColliderShape::Kind::Mesh;
        s.mesh = mesh_;
        s.convex = convex_;
        return s;
    }

  private:
    SharedCollisionMesh mesh_;
    bool convex_ = false;
};

}  // namespace physics
