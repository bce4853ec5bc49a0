#pragma once
// The input devices of one World and the sets of actions that listen to them. The window's event pump
// hands it every SDL event it does not keep for itself (Feed) and calls Update once a frame after them;
// the XR layer feeds its tracked controllers through AddDevice and SetControl. The input system never
// starts SDL: a headless role has one that simply hears nothing.

#include <input/BindingOverrides.h>
#include <input/Device.h>

#include <engine/Event.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

union SDL_Event;

namespace engine {
class World;
}

namespace input {

class ActionSet;

class InputSystem {
  public:
    InputSystem();
    ~InputSystem();
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    // The World's input system, made on first use with its remapped bindings from the World's data folder.
    static InputSystem& Of(engine::World& world);
    static InputSystem& Current();

    // One SDL event: keys by scancode (repeats ignored), mouse (events SDL makes from touches dropped),
    // game controllers (added and removed as they are plugged), fingers, window focus and size.
    void Feed(const SDL_Event& event);
    // Ends the frame's events: the mouse and the sticks take their last position, delta controls (mouse and
    // touch delta, scroll) report their sums, or return to zero after a frame with motion.
    void Update();

    // Window size in pixels, for screen positions with y growing up.
    void SetScreenSize(int width, int height);
    int screenWidth() const { return width_; }
    int screenHeight() const { return height_; }
    // Every control returns to rest and every action under way is canceled.
    void FocusLost();

    Device& AddDevice(std::string_view layout, std::string usage = {}, std::string name = {});
    void RemoveDevice(int deviceId);
    Device* FindDevice(int deviceId) const;
    Device& keyboard() const { return *FindDevice(keyboardId_); }
    Device& mouse() const { return *FindDevice(mouseId_); }
    std::vector<Device*> devices() const;
    engine::Event<Device&> deviceAdded;
    engine::Event<Device&> deviceRemoved;  // before it goes

    // Sets a control's value and tells the listening sets when it changed. A delta control adds to the
    // frame's sum instead.
    void SetControl(Control& control, InputValue value);

    // The player's remapped bindings; changing them here re-binds every set at once.
    BindingOverrides& overrides() { return overrides_; }
    void LoadOverrides(const ActionAsset& asset);
    std::string Bind(const ActionAsset& asset, std::string_view numberOrId, std::string_view path);
    std::string Unbind(const ActionAsset& asset, std::string_view numberOrId);
    std::string ResetBindings();
    void SetUnsavedOverride(std::string bindingId, std::string path);

  private:
    friend class ActionSet;
    void Register(ActionSet& set);
    void Unregister(ActionSet& set);
    void Notify(Control& control, bool force);
    void ResolveAll();
    void SetButton(Device& device, std::string_view control, bool down);
    void SetStick(Device& device, const std::string& stick, float x, float y);
    void SetDpad(Device& device, std::string_view direction, bool down);
    void AddDelta(Control& control, float x, float y);
    bool EnsureScreenSize(unsigned windowId);
    void Touch(const SDL_Event& event);

    std::vector<std::unique_ptr<Device>> devices_;
    std::vector<ActionSet*> sets_;
    int dispatching_ = 0;
    int nextDeviceId_ = 1;
    int keyboardId_ = 0, mouseId_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<int> keyControl_;                // control index of the keyboard per scancode, -1 for none
    std::map<int, int> gamepadByInstance_;       // SDL joystick instance id -> device id
    std::map<int, void*> controllerByInstance_;  // SDL joystick instance id -> SDL_GameController
    std::map<std::pair<int, std::string>, std::pair<float, float>> pendingSticks_;
    std::optional<InputValue>
        pendingPointer_;  // the mouse position of this frame's last motion  // (device, stick) -> x, y
    std::map<long long, int> touchscreenById_;  // SDL touch id -> device id
    long long primaryFinger_ = -1;
    bool overridesLoaded_ = false;
    BindingOverrides overrides_;
};

}  // namespace input
