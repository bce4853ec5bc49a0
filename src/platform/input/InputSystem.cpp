/*
 * Turns SDL events into control values on devices and tells the registered action sets what
 * changed. Feed takes one event at a time: buttons, keys, triggers and touch positions take effect
 * at once, while mouse position, sticks and deltas are gathered until Update, which belongs after
 * the frame's last event. Adding or removing a device, or changing an override, makes the sets
 * resolve their bindings again. Handlers can call back into this code, so a set that unregisters
 * during a dispatch leaves a null in the shared list, cleared when the outermost dispatch ends.
 */
#include <input/ActionSet.h>
#include <input/InputSystem.h>
#include <input/KeyboardKeys.h>

#include <engine/Log.h>
#include <engine/World.h>

#include <SDL2/SDL.h>

#include <algorithm>

namespace input {

namespace {

// SDL's full deflection of a stick or trigger axis.
constexpr float kAxisRange = 32767.0f;

float Axis(Sint16 raw) {
    // The negative end reaches -32768, which divides to slightly below -1; the clamp brings it
    // back to -1.
    return std::clamp(raw / kAxisRange, -1.0f, 1.0f);
}

// Null for buttons without a name here, the d-pad's among them; Feed asks DpadDirection about
// those first.
const char* GamepadButton(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_A:
            return "buttonSouth";
        case SDL_CONTROLLER_BUTTON_B:
            return "buttonEast";
        case SDL_CONTROLLER_BUTTON_X:
            return "buttonWest";
        case SDL_CONTROLLER_BUTTON_Y:
            return "buttonNorth";
        case SDL_CONTROLLER_BUTTON_BACK:
            return "select";
        case SDL_CONTROLLER_BUTTON_START:
            return "start";
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return "leftStickPress";
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return "rightStickPress";
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return "leftShoulder";
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return "rightShoulder";
        default:
            return nullptr;
    }
}

// These are the last parts of control names: SetDpad puts "dpad/" in front.
const char* DpadDirection(Uint8 button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return "up";
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return "down";
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return "left";
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return "right";
        default:
            return nullptr;
    }
}

const char* MouseButton(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return "leftButton";
        case SDL_BUTTON_RIGHT:
            return "rightButton";
        case SDL_BUTTON_MIDDLE:
            return "middleButton";
        case SDL_BUTTON_X1:
            return "backButton";
        case SDL_BUTTON_X2:
            return "forwardButton";
        default:
            return nullptr;
    }
}

}  // namespace

InputSystem::InputSystem() {
    keyboardId_ = AddDevice("Keyboard", {}, "keyboard").id();
    mouseId_ = AddDevice("Mouse", {}, "mouse").id();
    // Maps a scancode to an index into the keyboard's controls, with -1 for a key that has none,
    // so a key event needs no search by name.
    keyControl_.assign(SDL_NUM_SCANCODES, -1);
    auto& keys = keyboard().controls();
    for (size_t i = 0; i < keys.size(); ++i) {
        for (auto& k : KeyboardKeys()) {
            if (k.name == keys[i].name() && k.scancode >= 0 && k.scancode < SDL_NUM_SCANCODES)
                keyControl_[k.scancode] = static_cast<int>(i);
        }
    }
}

InputSystem::~InputSystem() {
    // SDL closes every controller itself when it shuts down; only those still open are ours to close.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
        for (auto& [instance, controller] : controllerByInstance_)
            SDL_GameControllerClose(static_cast<SDL_GameController*>(controller));
    }
}

// The file path is filled in on the first call, when the world's data folder is at hand. Nothing
// is read yet; that waits for LoadOverrides, which needs the asset.
InputSystem& InputSystem::Of(engine::World& world) {
    InputSystem& system = world.Local<InputSystem>();
    if (system.overrides_.file().empty())
        system.overrides_ = BindingOverrides(world.dataDir() / BindingOverrides::kFileName);
    return system;
}

InputSystem& InputSystem::Current() {
    return Of(engine::World::Current());
}

void InputSystem::Register(ActionSet& set) {
    sets_.push_back(&set);
}

void InputSystem::Unregister(ActionSet& set) {
    auto it = std::find(sets_.begin(), sets_.end(), &set);
    if (it == sets_.end())
        return;
    // Erasing now would shift the sets behind this one, and the loop that is running would skip
    // one of them.
    if (dispatching_)
        *it = nullptr;  // compacted when the dispatch is over
    else
        sets_.erase(it);
}

// `force` is passed on to the sets. Update sets it for deltas, where the same value twice, say 5
// pixels in each of two frames, is movement both times.
void InputSystem::Notify(Control& control, bool force) {
    // A counter and not a flag, because a handler may change another control and so start a
    // dispatch inside this one. Only the outermost may compact the list.
    ++dispatching_;
    // Sets made by a handler hear the next change, not this one.
    const size_t n = sets_.size();
    // Indexed, with the entry read anew each time, since a handler that registers a set can make
    // the vector move its storage.
    for (size_t i = 0; i < n; ++i) {
        if (ActionSet* set = sets_[i]; set && set->enabled())
            set->OnControlChanged(control, force);
    }
    if (--dispatching_ == 0)
        std::erase(sets_, nullptr);
}

void InputSystem::ResolveAll() {
    ++dispatching_;
    // The size is read on each pass, so sets registered along the way are resolved as well, unlike
    // in Notify.
    for (size_t i = 0; i < sets_.size(); ++i) {
        if (sets_[i]) {
            sets_[i]->Resolve();
            // Asked again because Resolve may have led to the set being unregistered.
            if (sets_[i])
                sets_[i]->ReevaluateAll();
        }
    }
    if (--dispatching_ == 0)
        std::erase(sets_, nullptr);
}

// Throws std::invalid_argument for an unknown layout, before anything is added. Devices are held
// by pointer, so the returned reference survives later additions and ends with RemoveDevice.
Device& InputSystem::AddDevice(std::string_view layoutName, std::string usage, std::string name) {
    const Layout* layout = FindLayout(layoutName);
    if (!layout)
        throw std::invalid_argument("no device layout \"" + std::string(layoutName) + "\"");
    devices_.push_back(std::make_unique<Device>(nextDeviceId_++, *layout, std::move(usage), std::move(name)));
    Device& device = *devices_.back();
    // The sets resolve before deviceAdded is raised, so its listeners meet sets that already know
    // the device. Entries can be null when a handler adds a device during a dispatch.
    for (ActionSet* set : sets_) {
        if (set)
            set->Resolve();
    }
    deviceAdded.Invoke(device);
    return device;
}

// An unknown id is ignored. The device can still be found while listeners hear of its removal and
// the sets cancel what it drives; then it leaves the list, the sets resolve without it, and it is
// destroyed on return.
void InputSystem::RemoveDevice(int deviceId) {
    auto it = std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d->id() == deviceId; });
    if (it == devices_.end())
        return;
    Device& device = **it;
    deviceRemoved.Invoke(device);
    ++dispatching_;
    for (size_t i = 0; i < sets_.size(); ++i) {
        if (sets_[i])
            sets_[i]->CancelDrivenBy(device);
    }
    if (--dispatching_ == 0)
        std::erase(sets_, nullptr);
    // The sets stop pointing at its controls before it goes.
    std::unique_ptr<Device> gone = std::move(
        *std::find_if(devices_.begin(), devices_.end(), [&](auto& d) { return d.get() == &device; }));
    // Moving the pointer out left a null in the list. It has to go before ResolveAll, as
    // FindDevice dereferences each entry.
    std::erase(devices_, nullptr);
    ResolveAll();
}

Device* InputSystem::FindDevice(int deviceId) const {
    for (auto& d : devices_) {
        if (d->id() == deviceId)
            return d.get();
    }
    return nullptr;
}

// The list is a copy, so a caller's loop over it is not disturbed when devices_ changes.
std::vector<Device*> InputSystem::devices() const {
    std::vector<Device*> out;
    for (auto& d : devices_)
        out.push_back(d.get());
    return out;
}

void InputSystem::SetControl(Control& control, InputValue value) {
    // The control's own type wins over the caller's; SetStick, for one, passes its halves without
    // naming a type.
    value.type = control.type();
    if (control.def->delta) {
        // Deltas add up silently until Update publishes the sum.
        for (int i = 0; i < 3; ++i)
            control.pending.v[i] += value.v[i];
        return;
    }
    // A repeated value is no change, so the sets are not told.
    if (control.value == value)
        return;
    // Stored before the sets are told, so a handler that reads the control sees the new value.
    control.value = value;
    Notify(control, false);
}

// Meant for delta controls: Update skips the others, and what is added to them here would not be
// published.
void InputSystem::AddDelta(Control& control, float x, float y) {
    control.pending.v[0] += x;
    control.pending.v[1] += y;
}

void InputSystem::Update() {
    if (pendingPointer_) {
        InputValue position = *pendingPointer_;
        // Emptied before the sets are told, so a position that arrives from a handler is kept for
        // the next update.
        pendingPointer_.reset();
        SetControl(*mouse().Find("position"), position);
    }
    // Taken out first, because a handler may add stick entries while this loop runs. The clear()
    // is needed since a moved-from map has no guaranteed content.
    auto sticks = std::move(pendingSticks_);
    pendingSticks_.clear();
    for (auto& [key, xy] : sticks) {
        // The pad may have been removed after its axis event; its entry is then dropped.
        if (Device* pad = FindDevice(key.first))
            SetStick(*pad, key.second, xy.first, xy.second);
    }
    for (Device* device : devices()) {
        if (!FindDevice(device->id()))
            continue;  // removed by a handler of this update
        for (auto& c : device->controls()) {
            if (!c.def->delta)
                continue;
            // Two mouse events of 3 and 4 give a value of 7 for this frame. A quiet next frame
            // sets it to 0 and says so once, and further quiet frames say nothing. Movements that
            // cancel out, such as 3 and -3, count as quiet.
            if (!c.pending.IsZero()) {
                c.value = c.pending;
                // Reset before the sets are told, so a delta added by a handler counts toward a
                // later update.
                c.pending = InputValue::Zero(c.type());
                Notify(c, true);
            } else if (!c.value.IsZero()) {
                c.value = InputValue::Zero(c.type());
                Notify(c, false);
            }
        }
    }
}

void InputSystem::SetScreenSize(int width, int height) {
    width_ = width;
    height_ = height;
}

// Key and button releases may go to another window from now on, so everything is treated as let
// go. Values are zeroed without Notify and the sets get CancelAll instead, which lets them tell a
// cancel from a normal release. A late key-up then finds the value already 0 and is ignored.
void InputSystem::FocusLost() {
    for (auto& d : devices_) {
        for (auto& c : d->controls())
            c.value = c.pending = InputValue::Zero(c.type());
    }
    // A finger still on the screen no longer moves the pointer; the next finger put down does.
    primaryFinger_ = -1;
    // Without this the next Update would bring back a stick or pointer position from before the
    // focus was lost.
    pendingSticks_.clear();
    pendingPointer_.reset();
    ++dispatching_;
    for (size_t i = 0; i < sets_.size(); ++i) {
        if (sets_[i])
            sets_[i]->CancelAll();
    }
    if (--dispatching_ == 0)
        std::erase(sets_, nullptr);
}

// A name the device does not have is ignored.
void InputSystem::SetButton(Device& device, std::string_view name, bool down) {
    if (Control* c = device.Find(name))
        SetControl(*c, InputValue::Float(down ? 1.0f : 0.0f, ControlType::Button));
}

// For x = 0.25 and y = -0.5 the halves become right 0.25, down 0.5, up 0 and left 0, and then the
// stick itself (0.25, -0.5).
void InputSystem::SetStick(Device& device, const std::string& stick, float x, float y) {
    // The halves first, so a composite over them and the stick itself agree when the stick reports.
    const std::pair<const char*, float> halves[] = {{"/up", std::max(y, 0.0f)},
                                                    {"/down", std::max(-y, 0.0f)},
                                                    {"/left", std::max(-x, 0.0f)},
                                                    {"/right", std::max(x, 0.0f)}};
    for (auto& [suffix, v] : halves) {
        if (Control* c = device.Find(stick + suffix))
            SetControl(*c, InputValue::Float(v));
    }
    if (Control* c = device.Find(stick))
        SetControl(*c, InputValue::Vec2(x, y));
}

void InputSystem::SetDpad(Device& device, std::string_view direction, bool down) {
    // The single direction is set first, because the vector below is computed from the stored
    // values of all four.
    SetButton(device, "dpad/" + std::string(direction), down);
    auto held = [&](const char* d) { return device.Find(std::string("dpad/") + d)->value.v[0]; };
    // Opposite directions cancel: left and right together give x = 0. Up and right give (1, 1),
    // which is not scaled to length 1.
    if (Control* c = device.Find("dpad"))
        SetControl(*c, InputValue::Vec2(held("right") - held("left"), held("up") - held("down")));
}

// Asks SDL for the size only while none is known, as the first pointer event may come before any
// size event. With an unknown window it returns false and the size stays as it was.
bool InputSystem::EnsureScreenSize(unsigned windowId) {
    if (height_ > 0)
        return true;
    if (SDL_Window* window = SDL_GetWindowFromID(windowId))
        SDL_GetWindowSize(window, &width_, &height_);
    return height_ > 0;
}

void InputSystem::Feed(const SDL_Event& e) {
    switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A held key's repeats are the text system's business, not a new press.
            if (e.key.repeat)
                return;
            int sc = e.key.keysym.scancode;
            // Scancodes outside the table and keys without a control are dropped.
            if (sc < 0 || sc >= int(keyControl_.size()) || keyControl_[sc] < 0)
                return;
            Control& c = keyboard().controls()[keyControl_[sc]];
            SetControl(c, InputValue::Float(e.type == SDL_KEYDOWN ? 1.0f : 0.0f, ControlType::Button));
            return;
        }
        case SDL_MOUSEMOTION: {
            // SDL makes mouse events of touches too; the touchscreen reports those itself.
            if (e.motion.which == SDL_TOUCH_MOUSEID)
                return;
            // The height is needed to turn y around: SDL counts from the top, positions here from
            // the bottom. In a window 600 high, y = 0 becomes 599 and y = 599 becomes 0.
            EnsureScreenSize(e.motion.windowID);
            // The pointer takes the frame's last position at its end: what hears it (a hover ray) runs
            // once a frame, however fast the mouse reports.
            pendingPointer_ = InputValue::Vec2(float(e.motion.x), float(height_ - 1 - e.motion.y));
            // Summed per event while the position keeps just the last one. y is negated to match
            // the position, so moving up is positive.
            AddDelta(*mouse().Find("delta"), float(e.motion.xrel), float(-e.motion.yrel));
            return;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID)
                return;
            if (const char* name = MouseButton(e.button.button))
                SetButton(mouse(), name, e.type == SDL_MOUSEBUTTONDOWN);
            return;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID)
                return;
            // SDL marks wheel values whose sign the platform has reversed; multiplying by -1
            // restores the usual direction.
            float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
            AddDelta(*mouse().Find("scroll"), e.wheel.preciseX * flip, e.wheel.preciseY * flip);
            return;
        }
        case SDL_CONTROLLERDEVICEADDED: {
            // In this event `which` is a device index. The other controller events carry the
            // instance id, so the maps are keyed by the id read below.
            SDL_GameController* controller = SDL_GameControllerOpen(e.cdevice.which);
            if (!controller) {
                engine::log::Warn("input: a game controller could not be opened: {}", SDL_GetError());
                return;
            }
            int instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
            if (gamepadByInstance_.count(instance)) {
                // SDL counts how often a controller is opened, so this undoes the extra open above
                // and leaves the first one working.
                SDL_GameControllerClose(controller);  // SDL reports a controller present at start twice
                return;
            }
            const char* name = SDL_GameControllerName(controller);
            controllerByInstance_[instance] = controller;
            // The name can be null for a controller SDL has no name for.
            gamepadByInstance_[instance] = AddDevice("Gamepad", {}, name ? name : "gamepad").id();
            return;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = gamepadByInstance_.find(e.cdevice.which);
            if (it == gamepadByInstance_.end())
                return;
            RemoveDevice(it->second);
            // Once the entry is gone, late axis or button events of this controller find nothing
            // and are dropped.
            gamepadByInstance_.erase(it);
            if (auto c = controllerByInstance_.find(e.cdevice.which); c != controllerByInstance_.end()) {
                SDL_GameControllerClose(static_cast<SDL_GameController*>(c->second));
                controllerByInstance_.erase(c);
            }
            return;
        }
        case SDL_CONTROLLERAXISMOTION: {
            auto it = gamepadByInstance_.find(e.caxis.which);
            if (it == gamepadByInstance_.end())
                return;
            // Relies on each entry of the map naming a live device, so whoever removes a gamepad
            // has to drop its entry too.
            Device& pad = *FindDevice(it->second);
            float v = Axis(e.caxis.value);
            // SDL reports a stick's two axes as two events: the stick moves once both are in, at the
            // end of the frame's events, never through a corner it did not pass. SDL's y grows down.
            auto stick = [&](const char* name, bool isX) {
                auto [entry, fresh] = pendingSticks_.try_emplace({pad.id(), name});
                // The first event of a frame starts from the stick's current value, so the axis
                // that sends nothing keeps its position. With the stick at (0.5, 0), a single y
                // event of 32767 gives (0.5, -1).
                if (fresh) {
                    const Control* c = pad.Find(name);
                    entry->second = {c->value.v[0], c->value.v[1]};
                }
                (isX ? entry->second.first : entry->second.second) = isX ? v : -v;
            };
            switch (e.caxis.axis) {
                case SDL_CONTROLLER_AXIS_LEFTX:
                    return stick("leftStick", true);
                case SDL_CONTROLLER_AXIS_LEFTY:
                    return stick("leftStick", false);
                case SDL_CONTROLLER_AXIS_RIGHTX:
                    return stick("rightStick", true);
                case SDL_CONTROLLER_AXIS_RIGHTY:
                    return stick("rightStick", false);
                case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
                    // A trigger has one axis and nothing to wait for, so it is set at once.
                    // Negative readings count as released.
                    return SetControl(*pad.Find("leftTrigger"), InputValue::Float(std::max(v, 0.0f)));
                case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
                    return SetControl(*pad.Find("rightTrigger"), InputValue::Float(std::max(v, 0.0f)));
                default:
                    return;
            }
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP: {
            auto it = gamepadByInstance_.find(e.cbutton.which);
            if (it == gamepadByInstance_.end())
                return;
            Device& pad = *FindDevice(it->second);
            bool down = e.type == SDL_CONTROLLERBUTTONDOWN;
            if (const char* d = DpadDirection(e.cbutton.button))
                SetDpad(pad, d, down);
            else if (const char* name = GamepadButton(e.cbutton.button))
                SetButton(pad, name, down);
            return;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            Touch(e);
            return;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                FocusLost();
            else if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                SetScreenSize(e.window.data1, e.window.data2);
            return;
        default:
            return;
    }
}

void InputSystem::Touch(const SDL_Event& e) {
    const SDL_TouchFingerEvent& f = e.tfinger;
    // SDL's touches made from the mouse: the mouse reports itself.
    if (f.touchId == SDL_MOUSE_TOUCHID)
        return;
    // Each touch device gets a Touchscreen at its first event, and later events find it by the
    // touch id.
    auto it = touchscreenById_.find(f.touchId);
    if (it == touchscreenById_.end())
        it = touchscreenById_.emplace(f.touchId, AddDevice("Touchscreen", {}, "touchscreen").id()).first;
    Device& screen = *FindDevice(it->second);
    // Only the first finger down moves the pointer until it is lifted.
    if (e.type == SDL_FINGERDOWN && primaryFinger_ < 0)
        primaryFinger_ = f.fingerId;
    // Other fingers are ignored, and one that is still down when the first is lifted does not take
    // over; a new press is needed.
    if (f.fingerId != primaryFinger_)
        return;
    // The fractions below need the size: with a height of 600, f.y = 0.25 lies at 450 pixels from
    // the bottom.
    EnsureScreenSize(f.windowID);
    // SDL gives fractions of the window from its top; positions here are pixels from its bottom.
    InputValue position = InputValue::Vec2(f.x * width_, (1.0f - f.y) * height_);
    if (e.type == SDL_FINGERDOWN) {
        // The positions are set before the press, so a handler of the press reads where this touch
        // is and not where the last one ended.
        SetControl(*screen.Find("primaryTouch/startPosition"), position);
        SetControl(*screen.Find("primaryTouch/position"), position);
        SetControl(*screen.Find("position"), position);
        SetButton(screen, "primaryTouch/press", true);
        SetButton(screen, "press", true);
    } else if (e.type == SDL_FINGERMOTION) {
        SetControl(*screen.Find("primaryTouch/position"), position);
        SetControl(*screen.Find("position"), position);
        // Fractions become pixels: dx = 0.01 in a window 800 wide is 8. The sum reaches the sets
        // at the next Update, after the positions set above.
        AddDelta(*screen.Find("delta"), f.dx * width_, -f.dy * height_);
        AddDelta(*screen.Find("primaryTouch/delta"), f.dx * width_, -f.dy * height_);
    } else {
        // The position is left at the last one reported while the finger was down; the lift
        // changes only the press.
        SetButton(screen, "primaryTouch/press", false);
        SetButton(screen, "press", false);
        primaryFinger_ = -1;
    }
}

// Works once: later calls return at once, even with another asset. Without a file path nothing is
// read, but the sets are still resolved.
void InputSystem::LoadOverrides(const ActionAsset& asset) {
    if (overridesLoaded_)
        return;
    overridesLoaded_ = true;
    if (!overrides_.file().empty())
        overrides_.Load(asset);
    ResolveAll();
}

// A failed change has altered nothing, so the sets are resolved only on success. Unbind and
// ResetBindings follow the same pattern.
std::string InputSystem::Bind(const ActionAsset& asset, std::string_view numberOrId, std::string_view path) {
    std::string error = overrides_.Bind(asset, numberOrId, path);
    if (error.empty())
        ResolveAll();
    return error;
}

std::string InputSystem::Unbind(const ActionAsset& asset, std::string_view numberOrId) {
    std::string error = overrides_.Unbind(asset, numberOrId);
    if (error.empty())
        ResolveAll();
    return error;
}

std::string InputSystem::ResetBindings() {
    std::string error = overrides_.Reset();
    if (error.empty())
        ResolveAll();
    return error;
}

// There is no error to return, as nothing is written or checked here. The override outlasts
// ResetBindings.
void InputSystem::SetUnsavedOverride(std::string bindingId, std::string path) {
    overrides_.SetUnsaved(std::move(bindingId), std::move(path));
    ResolveAll();
}

}  // namespace input
