/*
 * Holds a sphere as a centre and a radius and hands them out as a ColliderShape value; both
 * setters store first and call Changed() after, even when the new value equals the old one.
 */
#pragma once

#include <physics/Collider.h>

namespace physics {

// The radius scales with the largest axis of the object's scale.
class SphereCollider : public Collider {
  public:
    engine::Vector3 center() const { return center_; }
    void SetCenter(engine::Vector3 center) {
        center_ = center;
        Changed();
    }
    float radius() const { return radius_; }
    void SetRadius(float radius) {
        radius_ = radius;
        Changed();
    }

    ColliderShape shape() const override {
        ColliderShape s;
        s.kind = ColliderShape::Kind::Sphere;
        s.center = center_;
        s.radius = radius_;
        return s;
    }

  private:
    engine::Vector3 center_;
    float radius_ = 0.5f;
};

}  // namespace physics
