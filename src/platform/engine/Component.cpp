/*
 * Holds the component's side of its life cycle: it records the enabled flag and the declined
 * callbacks, and leaves waking, sleeping and list keeping to the World.
 */
#include <engine/Component.h>
#include <engine/GameObject.h>
#include <engine/World.h>

namespace engine {

Component::~Component() = default;

Transform& Component::transform() const {
    return gameObject_->transform();
}
World& Component::world() const {
    return gameObject_->world();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    if (!gameObject_)
        return;
    // Under an inactive object only the flag changes; GameObject::PropagateActive wakes the
    // component later.
    if (enabled && gameObject_->activeInHierarchy() && !gameObject_->destroyed()) {
        world().ActivateComponent(*this);
    } else if (!enabled) {
        world().DeactivateComponent(*this);
    }
}

void Component::SetReceives(Callback callback, bool on) {
    const bool declined = (declined_ & callback) != 0;
    if (declined == !on)
        return;
    // One bit per callback: declining Update (1) and LateUpdate (4) gives 5. While the component
    // is not live, only this mask changes.
    declined_ = on ? (declined_ & ~callback) : (declined_ | callback);
    if (gameObject_ && live_)
        world().SetReceiving(*this, callback, on);
}

bool Component::isActiveAndEnabled() const {
    return live_;
}

RoutineId Component::StartRoutine(Task<> routine) {
    World::Scope scope(world());
    // Passing this as owner is what lets StopAllRoutines find the routine.
    return world().scheduler().Start(std::move(routine), this);
}

void Component::StopRoutine(RoutineId id) {
    world().scheduler().Stop(id);
}

void Component::StopAllRoutines() {
    world().scheduler().StopOwnedBy(this);
}

}  // namespace engine
