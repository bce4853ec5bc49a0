#pragma once
// The game's input actions: the asset "PuzzlerControls" (compiled in from data/input) with its one map
// "puzzle", and a wrapper per owner over its own live actions. The asset is parsed once per process and
// shared; each owner (the input manager, each XR hand, each agent) makes its own PuzzlerControls and
// enables its map while the owner is enabled.

#include <input/ActionSet.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace input {

// One handler per action of the map, in the map's order.
class IPuzzleActions {
  public:
    virtual ~IPuzzleActions() = default;
    virtual void OnClick(const CallbackContext& context) = 0;
    virtual void OnHover(const CallbackContext& context) = 0;
    virtual void OnMove(const CallbackContext& context) = 0;
    virtual void OnChange(const CallbackContext& context) = 0;
    virtual void OnNext(const CallbackContext& context) = 0;
    virtual void OnPrevious(const CallbackContext& context) = 0;
    virtual void OnPointer(const CallbackContext& context) = 0;
    virtual void OnPull(const CallbackContext& context) = 0;
    virtual void OnSelect(const CallbackContext& context) = 0;
    virtual void OnPeak(const CallbackContext& context) = 0;
    virtual void OnModifier(const CallbackContext& context) = 0;
    virtual void OnMouseover(const CallbackContext& context) = 0;
    virtual void OnPressed(const CallbackContext& context) = 0;
    virtual void OnTouchstarted(const CallbackContext& context) = 0;
    virtual void OnDrag(const CallbackContext& context) = 0;
    virtual void OnTrigger(const CallbackContext& context) = 0;
    virtual void OnSettings(const CallbackContext& context) = 0;
};

class PuzzlerControls {
  public:
    static constexpr int kActionCount = 17;

    // Listens to the current World's devices, with the player's remapped bindings.
    PuzzlerControls();
    explicit PuzzlerControls(InputSystem& system);
    ~PuzzlerControls();
    PuzzlerControls(const PuzzlerControls&) = delete;
    PuzzlerControls& operator=(const PuzzlerControls&) = delete;

    // The embedded asset text and the asset parsed from it, once per process.
    static std::string_view AssetText();
    static const std::shared_ptr<const ActionAsset>& SharedAsset();

    // The live actions; throws std::logic_error after Dispose.
    ActionSet& asset() const;
    // Lets go of the live actions, silently: no callback follows.
    void Dispose();
    bool disposed() const { return !set_; }

    const std::optional<std::string>& bindingMask() const { return asset().bindingMask(); }
    void SetBindingMask(std::optional<std::string> group) { asset().SetBindingMask(std::move(group)); }
    const std::optional<std::vector<int>>& devices() const { return asset().devices(); }
    void SetDevices(std::optional<std::vector<int>> ids) { asset().SetDevices(std::move(ids)); }
    const std::vector<ControlScheme>& controlSchemes() const { return asset().asset().controlSchemes; }
    bool Contains(const Action& action) const { return asset().Contains(action); }
    const std::vector<std::unique_ptr<Action>>& actions() const { return asset().actions(); }
    void Enable() { asset().Enable(); }
    void Disable() { asset().Disable(); }
    const std::vector<BindingDef>& bindings() const { return asset().asset().maps[0].bindings; }
    Action* FindAction(std::string_view nameOrId, bool throwIfNotFound = false) const {
        return asset().FindAction(nameOrId, throwIfNotFound);
    }
    // The first binding of `action` in the group of `bindingMask`; -1 when none.
    int FindBinding(const std::string& bindingMask, const Action* action) const {
        return asset().FindBinding(bindingMask, action);
    }

    const ControlScheme& DesktopScheme() { return Scheme(desktopScheme_, "Desktop"); }
    const ControlScheme& GamepadScheme() { return Scheme(gamepadScheme_, "Gamepad"); }
    const ControlScheme& XRScheme() { return Scheme(xrScheme_, "XR"); }
    const ControlScheme& MobileScheme() { return Scheme(mobileScheme_, "Mobile"); }

    // A view of the map "puzzle": holds only the wrapper.
    class PuzzleActions {
      public:
        explicit PuzzleActions(PuzzlerControls& wrapper) : w_(&wrapper) {}
        Action& click() const { return *w_->actions_[0]; }
        Action& hover() const { return *w_->actions_[1]; }
        Action& move() const { return *w_->actions_[2]; }
        Action& change() const { return *w_->actions_[3]; }
        Action& next() const { return *w_->actions_[4]; }
        Action& previous() const { return *w_->actions_[5]; }
        Action& pointer() const { return *w_->actions_[6]; }
        Action& pull() const { return *w_->actions_[7]; }
        Action& select() const { return *w_->actions_[8]; }
        Action& peak() const { return *w_->actions_[9]; }
        Action& modifier() const { return *w_->actions_[10]; }
        Action& mouseover() const { return *w_->actions_[11]; }
        Action& pressed() const { return *w_->actions_[12]; }
        Action& touchstarted() const { return *w_->actions_[13]; }
        Action& drag() const { return *w_->actions_[14]; }
        Action& trigger() const { return *w_->actions_[15]; }
        Action& settings() const { return *w_->actions_[16]; }

        const ActionMapDef& Get() const { return w_->asset().asset().maps[w_->map_]; }
        void Enable() const { w_->asset().EnableMap(w_->map_); }
        void Disable() const { w_->asset().DisableMap(w_->map_); }
        bool enabled() const { return w_->asset().MapEnabled(w_->map_); }
        operator const ActionMapDef&() const { return Get(); }
        // Replaces the handlers set before (if any) by those of `instance` on every phase of every
        // action; null only removes them.
        void SetCallbacks(IPuzzleActions* instance) const;

      private:
        PuzzlerControls* w_;
    };
    PuzzleActions puzzle() { return PuzzleActions(*this); }

  private:
    const ControlScheme& Scheme(int& cached, const char* name);

    std::unique_ptr<ActionSet> set_;
    int map_ = -1;
    Action* actions_[kActionCount] = {};
    int desktopScheme_ = -1, gamepadScheme_ = -1, xrScheme_ = -1, mobileScheme_ = -1;
    std::vector<engine::Subscription> callbacks_;
};

}  // namespace input
