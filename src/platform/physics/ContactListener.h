#pragma once
// Contact and trigger callbacks. A game component inherits this beside engine::Component and overrides
// what it needs; the physics world calls the active and enabled components of the object whose collider
// touched, after the physics step. Pairs are reported once per step while they touch (Stay) and once when
// they start (Enter) and stop (Exit) touching. A pair whose collider is disabled or destroyed while
// touching ends without an Exit.

#include <physics/Collision.h>

namespace physics {

class Collider;

class ContactListener {
  public:
    virtual void OnCollisionEnter(const Collision& collision) {}
    virtual void OnCollisionStay(const Collision& collision) {}
    virtual void OnCollisionExit(const Collision& collision) {}
    virtual void OnTriggerEnter(Collider& other) {}
    virtual void OnTriggerStay(Collider& other) {}
    virtual void OnTriggerExit(Collider& other) {}

  protected:
    ~ContactListener() = default;
};

}  // namespace physics
