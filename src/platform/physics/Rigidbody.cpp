/*
 * Keeps a body's settings and hands the simulation work to the PhysicsWorld it is attached to.
 * Setters store the value first and then push all the settings, so while detached only the fields
 * change. Velocities have two homes: the live body while there is one, the fields otherwise.
 * Enabling attaches the component and disabling detaches it; physics_ is only read here, and a
 * null value selects the detached behaviour of each method.
 */
#include <engine/GameObject.h>
#include <physics/PhysicsWorld.h>
#include <physics/Rigidbody.h>

#include <algorithm>

namespace physics {

void Rigidbody::SetMass(float mass) {
    mass_ = std::max(mass, 0.0f);
    PushSettings();
}

void Rigidbody::SetUseGravity(bool use) {
    if (useGravity_ == use)
        return;
    useGravity_ = use;
    PushSettings();
}

void Rigidbody::SetKinematic(bool kinematic) {
    if (isKinematic_ == kinematic)
        return;
    isKinematic_ = kinematic;
    PushSettings();
}

void Rigidbody::SetConstraints(std::uint32_t constraints) {
    // Bits outside the six axis flags are dropped: 0x47 is stored as 0x07, which freezes position
    // only.
    constraints_ = constraints & kFreezeAll;
    PushSettings();
}

void Rigidbody::SetDrag(float drag) {
    drag_ = std::max(drag, 0.0f);
    PushSettings();
}

void Rigidbody::SetAngularDrag(float drag) {
    angularDrag_ = std::max(drag, 0.0f);
    PushSettings();
}

void Rigidbody::SetContinuousCollision(bool on) {
    if (continuousCollision_ == on)
        return;
    continuousCollision_ = on;
    PushSettings();
}

void Rigidbody::PushSettings() {
    if (physics_)
        physics_->PushSettings(*this);
}

engine::Vector3 Rigidbody::velocity() const {
    return physics_ ? physics_->Velocity(*this) : velocity_;
}

void Rigidbody::SetVelocity(engine::Vector3 v) {
    // Being attached does not imply having a body, hence both tests. Without a body the value is
    // kept in the field, except for a kinematic one, where it is dropped.
    if (physics_ && physics_->HasBody(*this)) {
        physics_->SetVelocity(*this, v);
    } else if (!isKinematic_) {
        velocity_ = v;
    }
}

engine::Vector3 Rigidbody::angularVelocity() const {
    return physics_ ? physics_->AngularVelocity(*this) : angularVelocity_;
}

void Rigidbody::SetAngularVelocity(engine::Vector3 deg) {
    if (physics_ && physics_->HasBody(*this)) {
        physics_->SetAngularVelocity(*this, deg);
    } else if (!isKinematic_) {
        angularVelocity_ = deg;
    }
}

void Rigidbody::AddForce(engine::Vector3 force, ForceMode mode) {
    // While detached the force is lost, not queued for a later attach.
    if (physics_)
        physics_->AddForce(*this, force, mode);
}

void Rigidbody::AddTorque(engine::Vector3 torque, ForceMode mode) {
    if (physics_)
        physics_->AddTorque(*this, torque, mode);
}

void Rigidbody::AddExplosionForce(float force, engine::Vector3 center, float radius, float upwardsModifier,
                                  ForceMode mode) {
    if (!physics_ || isKinematic_)
        return;
    // Distance and falloff are measured from the lowered centre to the transform's position. With
    // force 100, radius 10, centre at the origin and modifier 2, a body at (0, 3, 0) is 5 away and
    // gets 50 straight up.
    const engine::Vector3 origin = center - engine::Vector3::up() * upwardsModifier;
    const engine::Vector3 away = position() - origin;
    const float distance = away.magnitude();
    float strength = force;
    if (radius > 0) {
        if (distance > radius)
            return;
        strength *= 1.0f - distance / radius;
    }
    // A body at the very centre is pushed straight up, the one direction an explosion always has.
    const engine::Vector3 direction = distance > 0 ? away / distance : engine::Vector3::up();
    AddForce(direction * strength, mode);
}

void Rigidbody::MovePosition(engine::Vector3 p) {
    // A detached kinematic body has nothing to carry it through a step, so its transform is
    // written directly.
    if (physics_ && isKinematic_) {
        physics_->MoveKinematic(*this, p, std::nullopt);
    } else {
        transform().SetPosition(p);
    }
}

void Rigidbody::MoveRotation(engine::Quaternion r) {
    if (physics_ && isKinematic_) {
        physics_->MoveKinematic(*this, std::nullopt, r);
    } else {
        transform().SetRotation(r);
    }
}

void Rigidbody::Sleep() {
    if (physics_)
        physics_->Sleep(*this);
}

void Rigidbody::WakeUp() {
    if (physics_)
        physics_->WakeUp(*this);
}

bool Rigidbody::IsSleeping() const {
    // A detached body counts as asleep.
    return !physics_ || physics_->IsSleeping(*this);
}

engine::Vector3 Rigidbody::position() const {
    return transform().position();
}

engine::Quaternion Rigidbody::rotation() const {
    return transform().rotation();
}

void Rigidbody::OnEnable() {
    PhysicsWorld::Of(world()).Attach(*this);
}

void Rigidbody::OnDisable() {
    if (physics_)
        physics_->Detach(*this);
}

}  // namespace physics
