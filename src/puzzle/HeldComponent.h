#pragma once
// A component (or interface of one) found on an object once and held for the next look-up: while it is still
// among that object's components, at the same address and of the same type, it is what GetComponent<T> would
// answer again (components are only appended, so the first match stays first). The check compares addresses
// and object ids; it never casts, and never touches the held component unless the object still lists it.
//
// A miss is not held: a component may be added later.

#include <engine/Component.h>
#include <engine/GameObject.h>
#include <engine/Transform.h>

#include <cstdint>
#include <typeinfo>

namespace puzzle {

template <class T>
class HeldComponent {
  public:
    // The object's component of type T (GetComponent<T>), held from call to call.
    T* Get(const engine::GameObject& object) {
        if (IsOn(object))
            return found_;
        Reset();
        // As GetComponent<T> looks, keeping which component answered (T may be an interface).
        for (const auto& c : object.components()) {
            if (T* t = dynamic_cast<T*>(c.get())) {
                found_ = t;
                asComponent_ = c.get();
                type_ = &typeid(*c);
                objectId_ = object.instanceId();
                break;
            }
        }
        return found_;
    }

    // Whether the held component is still on `object` as it was found.
    bool IsOn(const engine::GameObject& object) const {
        if (!found_ || object.instanceId() != objectId_)
            return false;
        for (const auto& c : object.components()) {
            if (c.get() == asComponent_)
                return typeid(*c) == *type_;
        }
        return false;
    }

    // The component last found; valid only where IsOn says so.
    T* held() const { return found_; }
    void Reset() {
        found_ = nullptr;
        asComponent_ = nullptr;
        type_ = nullptr;
        objectId_ = 0;
    }

  private:
    T* found_ = nullptr;
    const engine::Component* asComponent_ = nullptr;  // the same component, as the object lists it
    const std::type_info* type_ = nullptr;
    std::uint64_t objectId_ = 0;
};

// The component of type T on `from`'s object or its nearest ancestor that has one, held: the one found
// last is the answer while it is still on its object and that object is still on the way up.
template <class T>
T* HeldInAncestors(HeldComponent<T>& held, const engine::Transform& from) {
    for (const engine::Transform* t = &from; t; t = t->parent()) {
        if (held.IsOn(t->gameObject()))
            return held.held();
    }
    for (const engine::Transform* t = &from; t; t = t->parent()) {
        if (T* found = held.Get(t->gameObject()))
            return found;
    }
    return nullptr;
}

}  // namespace puzzle
