#pragma once
// One action of a set of actions, and the context its handlers receive. A handler is attached to a
// phase; the subscription it returns detaches it when dropped, so an owner that keeps its subscriptions
// is never called after it is gone. A handler that throws is logged and the others still run.

#include <input/ActionAsset.h>
#include <input/Device.h>

#include <engine/Event.h>

#include <functional>
#include <stdexcept>

namespace input {

class Action;
class ActionSet;

enum class Phase { Waiting, Started, Performed, Canceled };
std::string_view ToString(Phase phase);

class CallbackContext {
  public:
    CallbackContext(const Action& action, Phase phase, InputValue value, const Control* control)
        : action_(&action), phase_(phase), value_(value), control_(control) {}

    const Action& action() const { return *action_; }
    Phase phase() const { return phase_; }
    bool started() const { return phase_ == Phase::Started; }
    bool performed() const { return phase_ == Phase::Performed; }
    bool canceled() const { return phase_ == Phase::Canceled; }
    // The control that drives the action; null when it was canceled by focus loss or disabling with
    // nothing driving it.
    const Control* control() const { return control_; }
    ControlType valueType() const { return value_.type; }
    const InputValue& value() const { return value_; }

    // The value as T (float, engine::Vector2, engine::Vector3); throws std::invalid_argument when the
    // value is of another type, as reading a stick as a float would lose an axis.
    template <class T>
    T ReadValue() const;

  private:
    const Action* action_;
    Phase phase_;
    InputValue value_;
    const Control* control_;
};

template <>
float CallbackContext::ReadValue<float>() const;
template <>
engine::Vector2 CallbackContext::ReadValue<engine::Vector2>() const;
template <>
engine::Vector3 CallbackContext::ReadValue<engine::Vector3>() const;

class Action {
  public:
    using Handler = std::function<void(const CallbackContext&)>;

    const std::string& name() const { return def_->name; }
    const std::string& id() const { return def_->id; }
    ActionType type() const { return def_->type; }
    const ActionDef& def() const { return *def_; }
    // Started or Performed while under way, else Waiting.
    Phase phase() const { return phase_; }
    bool enabled() const;
    ActionSet& set() const { return *set_; }

    [[nodiscard]] engine::Subscription Subscribe(Phase phase, Handler handler);
    [[nodiscard]] engine::Subscription OnStarted(Handler h) {
        return Subscribe(Phase::Started, std::move(h));
    }
    [[nodiscard]] engine::Subscription OnPerformed(Handler h) {
        return Subscribe(Phase::Performed, std::move(h));
    }
    [[nodiscard]] engine::Subscription OnCanceled(Handler h) {
        return Subscribe(Phase::Canceled, std::move(h));
    }

  private:
    friend class ActionSet;
    Action(ActionSet& set, const ActionDef& def, int map) : set_(&set), def_(&def), map_(map) {}

    ActionSet* set_;
    const ActionDef* def_;
    int map_;
    std::vector<int> bindings_;  // the map's bindings of this action, composite parts excluded
    Phase phase_ = Phase::Waiting;
    InputValue value_;
    const Control* control_ = nullptr;
    engine::Event<const CallbackContext&> started_, performed_, canceled_;
};

}  // namespace input
