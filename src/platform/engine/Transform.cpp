/*
 * World-space values are worked out on demand by walking up the parent chain from the stored local
 * values, so moving a parent changes its descendants without touching them. SetParent keeps the
 * links in both directions consistent. Each transform counts the listeners on itself and below it
 * in listenedBelow_, which lets NotifyChanged skip subtrees where nobody listens. Adding, removing
 * and reparenting must keep that count exact along the whole chain of ancestors.
 */
#include <engine/GameObject.h>
#include <engine/Transform.h>

#include <algorithm>
#include <stdexcept>

namespace engine {

Vector3 Transform::position() const {
    return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_;
}

Quaternion Transform::rotation() const {
    return parent_ ? parent_->rotation() * localRotation_ : localRotation_;
}

Vector3 Transform::lossyScale() const {
    return parent_ ? Vector3::Scale(parent_->lossyScale(), localScale_) : localScale_;
}

// Scale first, then rotation, then position: with position (5,0,0), scale 2 and no rotation, local
// (1,0,0) maps to (7,0,0).
Vector3 Transform::TransformPoint(Vector3 local) const {
    return position() + rotation() * Vector3::Scale(lossyScale(), local);
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 d = rotation().inverse() * (world - position());
    Vector3 s = lossyScale();
    // An axis scaled to nearly zero cannot be inverted, so it yields 0 instead of an infinite
    // value.
    auto safe = [](float v, float k) { return std::fabs(k) < 1e-9f ? 0.0f : v / k; };
    return {safe(d.x, s.x), safe(d.y, s.y), safe(d.z, s.z)};
}

void Transform::SetPosition(Vector3 p) {
    localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
    NotifyChanged();
}

void Transform::SetRotation(Quaternion r) {
    localRotation_ = parent_ ? parent_->rotation().inverse() * r : r;
    NotifyChanged();
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
    if (parent == parent_)
        return;
    // A cycle would make every walk up the parents endless.
    if (parent && (parent == this || parent->IsChildOf(*this))) {
        throw std::invalid_argument("SetParent: an object cannot become its own descendant");
    }
    // Read before the links change, because these values are computed through the old parent.
    Vector3 p = position();
    Quaternion r = rotation();
    Vector3 s = lossyScale();
    if (parent_) {
        // The old ancestors lose the count of the whole moved subtree.
        parent_->AdjustListenedBelow(-listenedBelow_);
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    if (parent_) {
        parent_->children_.push_back(this);
        parent_->AdjustListenedBelow(listenedBelow_);
        owner_.scene_ = parent_->owner_.scene();
    }
    if (worldPositionStays) {
        localPosition_ = parent_ ? parent_->InverseTransformPoint(p) : p;
        localRotation_ = parent_ ? parent_->rotation().inverse() * r : r;
        Vector3 ps = parent_ ? parent_->lossyScale() : Vector3::one();
        // World scale 6 under a parent of scale 2 becomes local 3; where the parent's scale is
        // nearly zero the world value is kept undivided.
        auto safe = [](float v, float k) { return std::fabs(k) < 1e-9f ? v : v / k; };
        localScale_ = {safe(s.x, ps.x), safe(s.y, ps.y), safe(s.z, ps.z)};
    }
    NotifyChanged();
    owner_.PropagateActive();
}

void Transform::AddListener(TransformListener* listener) {
    listeners_.push_back(listener);
    AdjustListenedBelow(1);
}

// Removes one registration; an unknown listener leaves the count alone.
void Transform::RemoveListener(TransformListener* listener) {
    auto it = std::find(listeners_.begin(), listeners_.end(), listener);
    if (it == listeners_.end())
        return;
    listeners_.erase(it);
    AdjustListenedBelow(-1);
}

void Transform::AdjustListenedBelow(int delta) {
    for (Transform* t = this; t && delta != 0; t = t->parent_)
        t->listenedBelow_ += delta;
}

void Transform::NotifyChanged() {
    if (listenedBelow_ == 0)
        return;
    // A listener may remove itself while being told: walk a copy, on the stack for the usual few (the
    // physics and the network each listen to a moving piece).
    constexpr size_t kFewListeners = 4;
    if (listeners_.size() <= kFewListeners) {
        TransformListener* few[kFewListeners];
        const size_t n = listeners_.size();
        std::copy(listeners_.begin(), listeners_.end(), few);
        for (size_t i = 0; i < n; ++i)
            few[i]->OnTransformChanged(*this);
    } else {
        auto listeners = listeners_;
        for (TransformListener* l : listeners)
            l->OnTransformChanged(*this);
    }
    // The children's world values moved too, though their local ones did not.
    for (Transform* child : children_)
        child->NotifyChanged();
}

Transform* Transform::Find(std::string_view name) const {
    for (Transform* c : children_) {
        if (c->owner_.name() == name)
            return c;
    }
    return nullptr;
}

// The walk starts at this transform, so a transform counts as a child of itself.
bool Transform::IsChildOf(const Transform& other) const {
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == &other)
            return true;
    }
    return false;
}

}  // namespace engine
