#pragma once
// The base of every component. The World calls the life-cycle functions in this order:
// Awake (once, when the object is first active), OnEnable, Start (once, before the first Update),
// Update and FixedUpdate while enabled and active, OnDisable, OnDestroy (only after Awake).

#include <engine/Scheduler.h>
#include <engine/Task.h>

#include <cstddef>
#include <cstdint>

namespace engine {

class GameObject;
class Transform;
class World;

class Component {
  public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& gameObject() const { return *gameObject_; }
    Transform& transform() const;
    World& world() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled, on an object that is active in the hierarchy, and not being destroyed.
    bool isActiveAndEnabled() const;

    // Which of the per-frame calls it overrides the component takes for now: one with nothing to do
    // leaves the World's list instead of being called every frame only to return, and joins it again
    // when it has work. All are taken at first; the choice holds across disable and enable.
    void SetReceivesUpdate(bool on) { SetReceives(kUpdate, on); }
    void SetReceivesFixedUpdate(bool on) { SetReceives(kFixedUpdate, on); }
    void SetReceivesLateUpdate(bool on) { SetReceives(kLateUpdate, on); }

    // Routines end when the component is destroyed or when they are stopped.
    RoutineId StartRoutine(Task<> routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void FixedUpdate() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

  protected:
    Component() = default;

  private:
    friend class GameObject;
    friend class World;
    enum class Stage { Created, Awake, Started, Destroyed };

    GameObject* gameObject_ = nullptr;
    bool enabled_ = true;
    bool live_ = false;  // OnEnable ran without a matching OnDisable
    bool startQueued_ = false;
    Stage stage_ = Stage::Created;
    // Which per-frame calls the concrete type overrides; the World calls only those.
    enum Callback : std::uint8_t { kUpdate = 1, kFixedUpdate = 2, kLateUpdate = 4, kAllCallbacks = 7 };
    std::uint8_t callbacks_ = kAllCallbacks;
    std::uint8_t declined_ = 0;  // callbacks it takes no part in for now
    void SetReceives(Callback callback, bool on);
    size_t updateSlot_[3] = {static_cast<size_t>(-1), static_cast<size_t>(-1), static_cast<size_t>(-1)};
};

}  // namespace engine
