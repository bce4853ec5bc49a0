/*
 * Passes a collider's changes on to the physics world: enabling registers it, disabling removes
 * it, and a property change in between rebuilds its whole body.
 */
#include <engine/GameObject.h>
#include <physics/Collider.h>
#include <physics/Collision.h>
#include <physics/PhysicsWorld.h>
#include <physics/RaycastHit.h>
#include <physics/Rigidbody.h>

namespace physics {

void Collider::SetTrigger(bool trigger) {
    if (isTrigger_ == trigger)
        return;
    isTrigger_ = trigger;
    Changed();
}

void Collider::SetCollisionGroup(std::uint64_t group) {
    if (collisionGroup_ == group)
        return;
    collisionGroup_ = group;
    Changed();
}

void Collider::SetFriction(float friction) {
    friction_ = friction;
    Changed();
}

void Collider::SetBounciness(float bounciness) {
    bounciness_ = bounciness;
    Changed();
}

// A Rigidbody that is disabled or on an inactive object counts as none.
Rigidbody* Collider::attachedRigidbody() const {
    Rigidbody* rb = gameObject().GetComponent<Rigidbody>();
    return rb && rb->isActiveAndEnabled() ? rb : nullptr;
}

void Collider::OnEnable() {
    PhysicsWorld::Of(world()).Attach(*this);
}

void Collider::OnDisable() {
    // Looks the service up instead of calling Of, which would create a new physics world just to
    // detach from it.
    if (auto* p = world().GetService<PhysicsWorld>())
        p->Detach(*this);
}

void Collider::Changed() {
    // An id of 0 means not registered: the new value is only stored, and the rebuild done on
    // attaching picks it up.
    if (physicsId_ == 0)
        return;
    if (auto* p = world().GetService<PhysicsWorld>())
        p->Rebuild(*this);
}

engine::GameObject& Collision::gameObject() const {
    return collider->gameObject();
}

engine::GameObject& RaycastHit::gameObject() const {
    return collider->gameObject();
}

}  // namespace physics
