#pragma once
// Position, rotation and scale of an object relative to its parent, and the hierarchy itself.

#include <engine/Math.h>

#include <string_view>
#include <vector>

namespace engine {

class GameObject;

class Transform {
  public:
    explicit Transform(GameObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return owner_; }

    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const { return localRotation_; }
    Vector3 localScale() const { return localScale_; }
    void SetLocalPosition(Vector3 p) { localPosition_ = p; }
    void SetLocalRotation(Quaternion r) { localRotation_ = r; }
    void SetLocalScale(Vector3 s) { localScale_ = s; }

    // World-space values, composed through the parents.
    Vector3 position() const;
    Quaternion rotation() const;
    Vector3 lossyScale() const;
    void SetPosition(Vector3 p);
    void SetRotation(Quaternion r);

    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    Transform* parent() const { return parent_; }
    // With worldPositionStays the object keeps its place in the world; otherwise its local values.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    size_t childCount() const { return children_.size(); }
    Transform& GetChild(size_t i) const { return *children_.at(i); }
    const std::vector<Transform*>& children() const { return children_; }
    // A direct child by object name, or null.
    Transform* Find(std::string_view name) const;
    bool IsChildOf(const Transform& other) const;

  private:
    GameObject& owner_;
    Vector3 localPosition_;
    Quaternion localRotation_;
    Vector3 localScale_ = Vector3::one();
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
};

}  // namespace engine
