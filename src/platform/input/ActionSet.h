#pragma once
// The live actions of one owner, made from a shared asset: which bindings count (the binding mask, the
// devices it may use), which maps are enabled, and where each action stands. Devices report control
// changes to every enabled set through the input system; each set turns them into its own callbacks.
//
// Phases, by action type:
//   Value       starts (and performs) when its value leaves zero, performs on each change, cancels at zero;
//   Button      starts and performs once when pressed past kPressPoint, cancels when let go;
//   PassThrough performs on every change of any bound control, a release too.
// Of several bound controls the most actuated drives a Value or Button action. Focus loss, unplugging
// the driving device and disabling cancel what is under way.

#include <input/Action.h>
#include <input/ActionAsset.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace input {

class InputSystem;

class ActionSet {
  public:
    // A button counts as pressed from this actuation and as let go below kReleasePoint, so an analog
    // trigger held near the press point does not chatter.
    static constexpr float kPressPoint = 0.5f;
    static constexpr float kReleasePoint = 0.375f;

    ActionSet(std::shared_ptr<const ActionAsset> asset, InputSystem& system);
    ~ActionSet();
    ActionSet(const ActionSet&) = delete;
    ActionSet& operator=(const ActionSet&) = delete;

    const ActionAsset& asset() const { return *asset_; }
    InputSystem& system() const { return *system_; }

    // The actions of every map, in asset order.
    const std::vector<std::unique_ptr<Action>>& actions() const { return actions_; }
    // By name or id; null when none, or throws std::out_of_range when asked to.
    Action* FindAction(std::string_view nameOrId, bool throwIfNotFound = false) const;
    bool Contains(const Action& action) const { return &action.set() == this; }
    int FindMap(std::string_view nameOrId) const;

    void Enable();
    void Disable();
    void EnableMap(int map);
    void DisableMap(int map);
    bool MapEnabled(int map) const { return mapEnabled_.at(map); }
    bool enabled() const;  // some map is enabled

    // Only bindings of this group (a control scheme's binding group) count, with those of no group.
    const std::optional<std::string>& bindingMask() const { return mask_; }
    void SetBindingMask(std::optional<std::string> group);
    // Only controls of these devices count; every device when unset.
    const std::optional<std::vector<int>>& devices() const { return devices_; }
    void SetDevices(std::optional<std::vector<int>> deviceIds);

    // The path a binding uses now: the player's override, else the asset's.
    const std::string& EffectivePath(int map, int binding) const;
    // The first binding of `action` (of any action when null) in the mask's group; -1 when none.
    int FindBinding(const std::string& group, const Action* action) const;

    // Called by the input system.
    void OnControlChanged(Control& control, bool force);
    void Resolve();
    void CancelAll();
    void CancelDrivenBy(const Device& device);
    // Brings every action in line with the controls after a change of bindings or devices.
    void ReevaluateAll();

  private:
    struct BindingState {
        std::string path;
        bool active = false;
        std::optional<ControlPath> parsed;
        std::vector<Control*> controls;
    };
    struct Drive {
        InputValue value;
        const Control* control = nullptr;
        float magnitude = 0;
    };

    void Evaluate(Action& action, Control* changed, bool force);
    Drive BindingValue(const Action& action, int binding) const;
    Drive Best(const Action& action) const;
    bool Fire(Action& action, Phase phase, InputValue value, const Control* control);
    void Cancel(Action& action);
    bool InMask(const BindingDef& def) const;

    std::shared_ptr<const ActionAsset> asset_;
    InputSystem* system_;
    std::vector<std::unique_ptr<Action>> actions_;
    std::vector<int> mapFirstAction_;
    std::vector<bool> mapEnabled_;
    std::vector<std::vector<BindingState>> bindings_;  // per map
    std::unordered_map<const Control*, std::vector<Action*>> byControl_;
    std::optional<std::string> mask_;
    std::optional<std::vector<int>> devices_;
    // Expires when the set is destroyed, so a dispatch that a handler ended by destroying it stops.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace input
