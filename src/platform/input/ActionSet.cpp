/*
 * Turns control changes into action callbacks for one set. Resolve matches each binding's current
 * path against the permitted devices and fills byControl_, the index from a control to the actions
 * it can move. OnControlChanged looks a control up there and hands its actions to Evaluate, which
 * reads the bindings through Best and BindingValue, moves the action's phase and calls handlers
 * through Fire or Cancel. Resolve itself calls no handler, so a change of mask or devices runs
 * ReevaluateAll after it to bring the phases in line. Because a handler may destroy the set,
 * dispatch watches alive_ through weak pointers.
 */
#include <input/ActionSet.h>
#include <input/InputSystem.h>

#include <engine/Log.h>

#include <algorithm>
#include <cmath>

namespace input {

std::string_view ToString(Phase phase) {
    switch (phase) {
        case Phase::Waiting:
            return "waiting";
        case Phase::Started:
            return "started";
        case Phase::Performed:
            return "performed";
        case Phase::Canceled:
            return "canceled";
    }
    return "";
}

namespace {

// Throws std::invalid_argument. When a handler lets it escape, the wrapper made in Subscribe
// catches it and logs it.
[[noreturn]] void WrongType(const CallbackContext& c, const char* wanted) {
    throw std::invalid_argument("action \"" + c.action().name() + "\": a " +
                                std::string(ToString(c.valueType())) + " value read as " + wanted);
}

// Runs the processors in order, each on the result of the one before. With min 0.2 and max 0.9, a
// length of 0.55 scales to 0.5, so k is about 0.91; a length below 0.2 gives exactly zero, and one
// above 0.9 gives 1.
InputValue ApplyProcessors(const std::vector<Processor>& processors, InputValue v) {
    for (auto& p : processors) {
        // Radial: the length is rescaled from [min, max] to [0, 1], the direction is kept.
        float m = v.Magnitude();
        float scaled = m < p.min ? 0 : std::min(1.0f, (m - p.min) / (p.max - p.min));
        // A zero vector has no direction to keep, and this test avoids dividing by its length.
        float k = m > 0 ? scaled / m : 0;
        for (auto& c : v.v)
            c *= k;
    }
    return v;
}

}  // namespace

// Goes by the number of components, not by the type, so any one-component value reads as a float.
// The vector versions below ask for their exact type.
template <>
float CallbackContext::ReadValue<float>() const {
    if (value_.Dimensions() != 1)
        WrongType(*this, "float");
    return value_.v[0];
}

template <>
engine::Vector2 CallbackContext::ReadValue<engine::Vector2>() const {
    if (value_.type != ControlType::Vector2)
        WrongType(*this, "Vector2");
    return {value_.v[0], value_.v[1]};
}

template <>
engine::Vector3 CallbackContext::ReadValue<engine::Vector3>() const {
    if (value_.type != ControlType::Vector3)
        WrongType(*this, "Vector3");
    return {value_.v[0], value_.v[1], value_.v[2]};
}

bool Action::enabled() const {
    return set_->MapEnabled(map_);
}

engine::Subscription Action::Subscribe(Phase phase, Handler handler) {
    // Any phase other than Started or Performed subscribes to the canceled event.
    auto& event = phase == Phase::Started ? started_ : phase == Phase::Performed ? performed_ : canceled_;
    // The event copies its callback for each call: one shared pointer is cheap to copy, a handler may not be.
    auto shared = std::make_shared<Handler>(std::move(handler));
    return event.Subscribe([shared](const CallbackContext& context) {
        // Exceptions stop here, so a failing handler cannot cut short the phase changes that
        // Evaluate or Cancel still has to make.
        try {
            (*shared)(context);
        } catch (const std::exception& e) {
            engine::log::Error("input: a handler of \"{}\" ({}) threw: {}", context.action().name(),
                               ToString(context.phase()), e.what());
        } catch (...) {
            engine::log::Error("input: a handler of \"{}\" ({}) threw", context.action().name(),
                               ToString(context.phase()));
        }
    });
}

// Lays the actions of all maps out in one flat list; mapFirstAction_[m] plus a binding's
// actionIndex finds its action there. The actions and the binding states must be in place before
// Resolve, which indexes into both.
ActionSet::ActionSet(std::shared_ptr<const ActionAsset> asset, InputSystem& system)
    : asset_(std::move(asset)), system_(&system) {
    for (size_t m = 0; m < asset_->maps.size(); ++m) {
        const ActionMapDef& map = asset_->maps[m];
        mapFirstAction_.push_back(static_cast<int>(actions_.size()));
        for (auto& def : map.actions)
            actions_.push_back(std::unique_ptr<Action>(new Action(*this, def, static_cast<int>(m))));
        for (size_t b = 0; b < map.bindings.size(); ++b) {
            // Parts are left out of the action's own list because BindingValue reads them through
            // their composite; listed as well, each would count as a separate binding.
            if (!map.bindings[b].isPartOfComposite)
                actions_[mapFirstAction_[m] + map.bindings[b].actionIndex]->bindings_.push_back(int(b));
        }
        mapEnabled_.push_back(false);
        bindings_.emplace_back(map.bindings.size());
    }
    system_->Register(*this);
    Resolve();
}

// Uses the raw system_ pointer, so the input system must outlive the set.
ActionSet::~ActionSet() {
    system_->Unregister(*this);
}

// Names are compared with NamesEqual, ids exactly, and the first match in asset order wins. The
// part before the slash is matched against map names only, not map ids. With nothing before the
// slash, every map is searched.
Action* ActionSet::FindAction(std::string_view nameOrId, bool throwIfNotFound) const {
    // "map/action" names an action of one map.
    std::string_view mapName, actionName = nameOrId;
    if (auto slash = nameOrId.find('/'); slash != std::string_view::npos) {
        mapName = nameOrId.substr(0, slash);
        actionName = nameOrId.substr(slash + 1);
    }
    for (auto& a : actions_) {
        if (!mapName.empty() && !NamesEqual(asset_->maps[a->map_].name, mapName))
            continue;
        if (NamesEqual(a->name(), actionName) || a->id() == actionName)
            return a.get();
    }
    if (throwIfNotFound)
        throw std::out_of_range("no action \"" + std::string(nameOrId) + "\" in " + asset_->name);
    return nullptr;
}

int ActionSet::FindMap(std::string_view nameOrId) const {
    for (size_t m = 0; m < asset_->maps.size(); ++m) {
        if (NamesEqual(asset_->maps[m].name, nameOrId) || asset_->maps[m].id == nameOrId)
            return static_cast<int>(m);
    }
    return -1;
}

bool ActionSet::enabled() const {
    return std::find(mapEnabled_.begin(), mapEnabled_.end(), true) != mapEnabled_.end();
}

void ActionSet::Enable() {
    for (size_t m = 0; m < mapEnabled_.size(); ++m)
        EnableMap(static_cast<int>(m));
}

void ActionSet::Disable() {
    for (size_t m = 0; m < mapEnabled_.size(); ++m)
        DisableMap(static_cast<int>(m));
}

// Does nothing for a map already enabled; an index out of range throws std::out_of_range from
// at().
void ActionSet::EnableMap(int map) {
    if (mapEnabled_.at(map))
        return;
    // Set before any evaluation, because Fire reports failure while the map is disabled and
    // Evaluate would then stop after Started.
    mapEnabled_[map] = true;
    // Controls already held when the map is enabled count for actions that check the initial state.
    std::weak_ptr<int> alive = alive_;
    for (auto& a : actions_) {
        if (a->map_ == map && a->def().initialStateCheck && a->phase_ == Phase::Waiting) {
            // With no changed control, Evaluate returns at once for a PassThrough action, so only
            // Value and Button actions can start here.
            Evaluate(*a, nullptr, false);
            // The handler may have destroyed the set or disabled this map again. The weak pointer
            // is tested first, since mapEnabled_ is gone along with the set.
            if (alive.expired() || !mapEnabled_[map])
                return;
        }
    }
}

// Cancels what is under way before clearing the flag, so the canceled handlers still see the map
// as enabled.
void ActionSet::DisableMap(int map) {
    if (!mapEnabled_.at(map))
        return;
    std::weak_ptr<int> alive = alive_;
    for (auto& a : actions_) {
        if (a->map_ == map && a->phase_ != Phase::Waiting) {
            Cancel(*a);
            if (alive.expired())
                return;
        }
    }
    mapEnabled_[map] = false;
}

// Passing nullopt removes the mask. Reevaluation comes last because it can call handlers: a Value
// or Button action whose bindings no longer give it a control is canceled there.
void ActionSet::SetBindingMask(std::optional<std::string> group) {
    mask_ = std::move(group);
    Resolve();
    ReevaluateAll();
}

void ActionSet::SetDevices(std::optional<std::vector<int>> deviceIds) {
    devices_ = std::move(deviceIds);
    Resolve();
    ReevaluateAll();
}

// Returns the path stored by the last Resolve, so a changed override shows only after the next
// one. The path is kept for inactive bindings too.
const std::string& ActionSet::EffectivePath(int map, int binding) const {
    return bindings_.at(map).at(binding).path;
}

bool ActionSet::InMask(const BindingDef& def) const {
    if (!mask_ || def.groupList.empty())
        return true;
    return std::any_of(def.groupList.begin(), def.groupList.end(),
                       [&](const std::string& g) { return NamesEqual(g, *mask_); });
}

// The result counts within the map that holds the binding. The action is recognised by the address
// of its definition in the shared asset, not by its name, so actions of the same name in different
// maps stay apart.
int ActionSet::FindBinding(const std::string& group, const Action* action) const {
    for (size_t m = 0; m < asset_->maps.size(); ++m) {
        auto& bindings = asset_->maps[m].bindings;
        for (size_t b = 0; b < bindings.size(); ++b) {
            if (action && &asset_->maps[m].actions[bindings[b].actionIndex] != &action->def())
                continue;
            for (auto& g : bindings[b].groupList) {
                if (NamesEqual(g, group))
                    return static_cast<int>(b);
            }
        }
    }
    return -1;
}

// Rebuilds everything derived from paths and devices. It leaves phases, values and driving
// controls of the actions untouched.
void ActionSet::Resolve() {
    byControl_.clear();
    std::vector<Device*> devices = system_->devices();
    if (devices_) {
        // Filters a local copy, so the system's own device list stays whole for other sets.
        std::erase_if(devices, [&](Device* d) {
            return std::find(devices_->begin(), devices_->end(), d->id()) == devices_->end();
        });
    }
    for (size_t m = 0; m < asset_->maps.size(); ++m) {
        auto& map = asset_->maps[m];
        for (size_t b = 0; b < map.bindings.size(); ++b) {
            const BindingDef& def = map.bindings[b];
            BindingState& state = bindings_[m][b];
            const std::string* override = system_->overrides().Find(def.id);
            state.path = override ? *override : def.path;
            state.controls.clear();
            state.parsed.reset();
            // An empty override leaves the binding unbound rather than falling back to the asset's
            // path. A composite holds no controls itself; its parts do.
            state.active = !def.isComposite && !state.path.empty() && InMask(def);
            if (!state.active)
                continue;
            state.parsed = ParseControlPath(state.path);
            // A path that does not parse leaves the binding with no controls.
            if (!state.parsed)
                continue;
            const ControlPath& path = *state.parsed;
            for (Device* d : devices) {
                if (!path.layout.empty() && !LayoutIsA(d->layout(), path.layout))
                    continue;
                if (!path.deviceUsage.empty() && !NamesEqual(path.deviceUsage, d->usage()))
                    continue;
                // A path without a control usage names a single control, found directly. One with
                // a usage may match several controls of a device, so all of them are tested.
                if (path.controlUsage.empty()) {
                    if (Control* c = d->Find(path.control); c && Fits(def.need, c->type()))
                        state.controls.push_back(c);
                    continue;
                }
                for (auto& c : d->controls()) {
                    if (PathMatches(path, d->layout(), d->usage(), *c.def) && Fits(def.need, c.type()))
                        state.controls.push_back(&c);
                }
            }
            Action* action = actions_[mapFirstAction_[m] + def.actionIndex].get();
            for (Control* c : state.controls) {
                auto& list = byControl_[c];
                // An action is listed once for a control, even when several of its bindings use
                // that control; otherwise one change would evaluate it repeatedly.
                if (std::find(list.begin(), list.end(), action) == list.end())
                    list.push_back(action);
            }
        }
    }
}

void ActionSet::ReevaluateAll() {
    std::weak_ptr<int> alive = alive_;
    for (auto& a : actions_) {
        if (!mapEnabled_[a->map_])
            continue;
        // A waiting action that does not check the initial state is skipped, so a control already
        // held when bindings change does not start it until the control reports a change.
        if (a->phase_ != Phase::Waiting || a->def().initialStateCheck)
            Evaluate(*a, nullptr, false);
        if (alive.expired())
            return;
    }
}

void ActionSet::OnControlChanged(Control& control, bool force) {
    auto it = byControl_.find(&control);
    if (it == byControl_.end())
        return;
    // A handler may rebind or destroy this set: work on a copy and stop when the set is gone.
    std::vector<Action*> actions = it->second;
    std::weak_ptr<int> alive = alive_;
    for (Action* a : actions) {
        // Tested for each action, because a handler of an earlier one may have disabled the map.
        if (!mapEnabled_[a->map_])
            continue;
        Evaluate(*a, &control, force);
        if (alive.expired())
            return;
    }
}

ActionSet::Drive ActionSet::BindingValue(const Action& action, int binding) const {
    const auto& map = asset_->maps[action.map_];
    const auto& states = bindings_[action.map_];
    const BindingDef& def = map.bindings[binding];
    Drive best;
    // Relies on four parts directly after the composite, in the order up, down, left, right; the
    // indexes are not checked.
    if (def.isComposite) {
        // (right - left, up - down) from the parts that follow, each part its most actuated control.
        float part[4] = {};
        float strongest = 0;
        for (int p = 0; p < 4; ++p) {
            const BindingState& s = states[binding + 1 + p];
            if (!s.active)
                continue;
            for (const Control* c : s.controls) {
                float m = ApplyProcessors(map.bindings[binding + 1 + p].processors, c->value).Magnitude();
                part[p] = std::max(part[p], m);
                if (m > strongest) {
                    strongest = m;
                    best.control = c;
                }
            }
        }
        // Opposite parts cancel out: left and right both at 1 give x = 0. Up and right both at 1
        // give (1, 1) of length 1.41, cut to about (0.71, 0.71), so a diagonal is no stronger than
        // a single direction.
        float x = part[3] - part[2], y = part[0] - part[1];
        float len = std::sqrt(x * x + y * y);
        if (len > 1)
            x /= len, y /= len;
        best.value = InputValue::Vec2(x, y);
        best.magnitude = best.value.Magnitude();
        return best;
    }
    const BindingState& s = states[binding];
    if (!s.active)
        return best;
    for (const Control* c : s.controls) {
        InputValue v = ApplyProcessors(def.processors, c->value);
        float m = v.Magnitude();
        // The first control is taken even at rest, so the result carries a control and a value of
        // its type. Later ones must be strictly stronger.
        if (!best.control || m > best.magnitude) {
            best = {v, c, m};
        }
    }
    return best;
}

// Bindings without a control are passed over, including a composite with all parts at rest. If
// none is left, the magnitude is 0, which Evaluate takes as the end of an action under way.
ActionSet::Drive ActionSet::Best(const Action& action) const {
    Drive best;
    for (int b : action.bindings_) {
        Drive d = BindingValue(action, b);
        if (!d.control)
            continue;
        // The control already driving keeps the action on a tie, so equal inputs do not flip it.
        bool better = !best.control || d.magnitude > best.magnitude ||
                      (d.magnitude == best.magnitude && d.control == action.control_);
        if (better)
            best = d;
    }
    return best;
}

// Returns false when the caller must stop, because a handler destroyed the set or disabled the
// map. After a destroyed set, neither the action nor any member may be touched, hence the order of
// the two tests.
bool ActionSet::Fire(Action& action, Phase phase, InputValue value, const Control* control) {
    std::weak_ptr<int> alive = alive_;
    CallbackContext context(action, phase, value, control);
    auto& event = phase == Phase::Started     ? action.started_
                  : phase == Phase::Performed ? action.performed_
                                              : action.canceled_;
    event.Invoke(context);
    return !alive.expired() && mapEnabled_[action.map_];
}

void ActionSet::Evaluate(Action& action, Control* changed, bool force) {
    if (action.type() == ActionType::PassThrough) {
        if (!changed)
            return;
        // The binding of the changed control gives the value, whatever the other controls hold.
        for (int b : action.bindings_) {
            Drive d = BindingValue(action, b);
            const auto& def = asset_->maps[action.map_].bindings[b];
            bool bound = false;
            if (def.isComposite) {
                for (int p = 1; p <= 4; ++p) {
                    auto& cs = bindings_[action.map_][b + p].controls;
                    bound = bound || std::find(cs.begin(), cs.end(), changed) != cs.end();
                }
            } else {
                auto& cs = bindings_[action.map_][b].controls;
                bound = std::find(cs.begin(), cs.end(), changed) != cs.end();
                // BindingValue gives the strongest control of the binding, so the value is
                // replaced by that of the control that changed. A composite keeps its combined
                // value.
                if (bound)
                    d.value = ApplyProcessors(def.processors, changed->value);
            }
            if (!bound)
                continue;
            // A release performs with a zero value but leaves the phase at Waiting, so a later
            // cancel pass finds nothing under way.
            action.phase_ = d.value.IsZero() ? Phase::Waiting : Phase::Performed;
            action.value_ = d.value;
            action.control_ = changed;
            Fire(action, Phase::Performed, d.value, changed);
            // The first binding that holds the control ends the search, so one change performs the
            // action once.
            return;
        }
        return;
    }

    Drive d = Best(action);
    InputValue value = d.value;
    // A button reports how far it is pressed as a single number, whatever the shape of the
    // control's value.
    if (action.type() == ActionType::Button)
        value = InputValue::Float(d.magnitude, ControlType::Button);
    if (action.phase_ == Phase::Waiting) {
        bool begins = action.type() == ActionType::Button ? d.magnitude >= kPressPoint : d.magnitude > 0;
        if (!begins)
            return;
        // Phase, value and control are stored before the call, so a handler that queries the
        // action sees the new state.
        action.phase_ = Phase::Started;
        action.value_ = value;
        action.control_ = d.control;
        // If a Started handler disabled the map, DisableMap has already canceled the action; going
        // on would mark it Performed again.
        if (!Fire(action, Phase::Started, value, d.control))
            return;
        action.phase_ = Phase::Performed;
        Fire(action, Phase::Performed, value, d.control);
        return;
    }
    // A trigger at 0.6 starts a button, 0.4 keeps it pressed and 0.3 lets it go; rising again to
    // 0.45 does not restart it. A Value action ends only at exactly zero, which a deadzone yields
    // for small input.
    bool ends = action.type() == ActionType::Button ? d.magnitude < kReleasePoint : d.magnitude == 0;
    if (ends) {
        Cancel(action);
        return;
    }
    if (action.type() == ActionType::Button)
        return;  // a held button performs once
    // A switch to another control counts as a change even when the value is equal. With force set,
    // an unchanged value performs too.
    bool changedValue = !(value == action.value_) || d.control != action.control_;
    action.value_ = value;
    action.control_ = d.control;
    if (changedValue || force)
        Fire(action, Phase::Performed, value, d.control);
}

// Resets the action before calling handlers, which still receive the control that was driving it.
// The zero keeps the type of the last value, so a handler can read it with the same ReadValue as
// before. Nothing is touched after Invoke, as the set may be gone; callers with more to do check
// alive_.
void ActionSet::Cancel(Action& action) {
    const Control* control = action.control_;
    InputValue zero = InputValue::Zero(action.value_.type);
    action.phase_ = Phase::Waiting;
    action.value_ = zero;
    action.control_ = nullptr;
    CallbackContext context(action, Phase::Canceled, zero, control);
    action.canceled_.Invoke(context);
}

// Leaves the maps enabled, so actions can start again on the next control change.
void ActionSet::CancelAll() {
    std::weak_ptr<int> alive = alive_;
    for (auto& a : actions_) {
        if (a->phase_ != Phase::Waiting) {
            Cancel(*a);
            if (alive.expired())
                return;
        }
    }
}

// Follows each action's driving control to its device, so it must run while that device's controls
// still exist. Actions driven from other devices carry on.
void ActionSet::CancelDrivenBy(const Device& device) {
    std::weak_ptr<int> alive = alive_;
    for (auto& a : actions_) {
        if (a->phase_ != Phase::Waiting && a->control_ && a->control_->device == &device) {
            Cancel(*a);
            if (alive.expired())
                return;
        }
    }
}

}  // namespace input
