/*
 * Works out whether an object is really active from its chain of parents and has the World wake or
 * put to sleep its components to match. Attaching a component and changing the active flag both
 * end in that same step.
 */
#include <engine/GameObject.h>
#include <engine/World.h>

namespace engine {

GameObject::GameObject(World& world, std::string name)
    : world_(world), instanceId_(world.NextInstanceId()), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

// One inactive or still building ancestor is enough for false. Pending destruction is not looked
// at here, so callers that wake components test it themselves.
bool GameObject::activeInHierarchy() const {
    for (const Transform* t = &transform_; t; t = t->parent()) {
        if (!t->gameObject().activeSelf_ || t->gameObject().building_)
            return false;
    }
    return true;
}

Scene* GameObject::scene() const {
    const Transform* t = &transform_;
    while (t->parent())
        t = t->parent();
    return t->gameObject().scene_;
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active)
        return;
    activeSelf_ = active;
    // Under an inactive parent the result stays inactive, so switching this object on wakes
    // nothing yet.
    PropagateActive();
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    // Must come before activation, since a component reaches its World through this pointer.
    c->gameObject_ = this;
    Component& ref = *c;
    components_.push_back(std::move(c));
    if (activeInHierarchy() && !destroyPending_)
        world_.ActivateComponent(ref);
}

void GameObject::PropagateActive() {
    bool active = activeInHierarchy() && !destroyPending_;
    // Components may add components or children while being woken: walk by index.
    for (size_t i = 0; i < components_.size(); ++i) {
        Component& c = *components_[i];
        if (active) {
            world_.ActivateComponent(c);
        } else {
            world_.DeactivateComponent(c);
        }
    }
    auto children = transform_.children();
    for (Transform* child : children)
        child->gameObject().PropagateActive();
}

}  // namespace engine
