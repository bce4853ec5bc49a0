/*
 * Describes a box to the physics world in unscaled local space; each setter stores its value and
 * calls Changed, which rebuilds a registered body even when the value is the same, and the rebuild
 * reads the box back through shape().
 */
#pragma once

#include <physics/Collider.h>

namespace physics {

class BoxCollider : public Collider {
  public:
    engine::Vector3 center() const { return center_; }
    void SetCenter(engine::Vector3 center) {
        center_ = center;
        Changed();
    }
    // Full extents along the object's local axes.
    engine::Vector3 size() const { return size_; }
    void SetSize(engine::Vector3 size) {
        size_ = size;
        Changed();
    }

    ColliderShape shape() const override {
        ColliderShape s;
        s.kind = ColliderShape::Kind::Box;
        s.center = center_;
        s.size = size_;
        return s;
    }

  private:
    engine::Vector3 center_;
    engine::Vector3 size_ = engine::Vector3::one();
};

}  // namespace physics
