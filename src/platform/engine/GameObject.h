#pragma once
// An object of a scene: a name, a tag, a layer, an active flag, a transform and its components.
// Objects are made and destroyed through their World; destruction takes effect at the end of the frame.

#include <engine/Component.h>
#include <engine/Transform.h>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace engine {

class Scene;
class World;

class GameObject {
  public:
    GameObject(World& world, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    World& world() const { return world_; }
    std::uint64_t instanceId() const { return instanceId_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return tag_ == tag; }
    int layer() const { return layer_; }
    void SetLayer(int layer) { layer_ = layer; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    // The scene the object lives in: its root's scene.
    Scene* scene() const;
    bool destroyed() const { return destroyPending_; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        // &T::Update names Component::Update exactly when no class on the way down overrides it.
        std::uint8_t callbacks = 0;
        if (!std::is_same_v<decltype(&T::Update), void (Component::*)()>)
            callbacks |= Component::kUpdate;
        if (!std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>)
            callbacks |= Component::kFixedUpdate;
        if (!std::is_same_v<decltype(&T::LateUpdate), void (Component::*)()>)
            callbacks |= Component::kLateUpdate;
        c->callbacks_ = callbacks;
        Attach(std::move(c));
        return ref;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()))
                return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()))
                out.push_back(t);
        }
        return out;
    }
    // This object first, then its descendants depth first; inactive ones too when asked.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy())
            return nullptr;
        if (auto* t = GetComponent<T>())
            return t;
        for (Transform* child : transform_.children()) {
            if (auto* t = child->gameObject().template GetComponentInChildren<T>(includeInactive))
                return t;
        }
        return nullptr;
    }
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy())
            return;
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()))
                out.push_back(t);
        }
        for (Transform* child : transform_.children()) {
            child->gameObject().GetComponentsInChildren(out, includeInactive);
        }
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  private:
    friend class World;
    friend class Component;
    friend class Transform;
    void Attach(std::unique_ptr<Component> c);
    // Brings the components of this object and its children in line with activeInHierarchy.
    void PropagateActive();

    World& world_;
    std::uint64_t instanceId_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    bool activeSelf_ = true;
    bool destroyPending_ = false;
    bool building_ = false;   // being made from a template: wakes when complete
    Scene* scene_ = nullptr;  // for root objects; children follow their root
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
