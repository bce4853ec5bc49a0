#pragma once
// A device the input system reads (a keyboard, a mouse, a gamepad, a touchscreen, a tracked XR
// controller) and the current values of its controls. Devices appear and go while the game runs.

#include <input/InputValue.h>
#include <input/Layouts.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace input {

class Device;

struct Control {
    Device* device = nullptr;
    const LayoutControl* def = nullptr;
    InputValue value;
    InputValue pending;  // a delta control's sum of this frame's events

    const std::string& name() const { return def->name; }
    ControlType type() const { return def->type; }
    // "<Mouse>/leftButton", "<OculusTouchController>{RightHand}/trigger"
    std::string Path() const;
};

class Device {
  public:
    Device(int id, const Layout& layout, std::string usage, std::string name);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    int id() const { return id_; }
    const Layout& layout() const { return *layout_; }
    DeviceKind kind() const { return layout_->kind; }
    // The device's usage ("LeftHand", "RightHand"); empty for none.
    const std::string& usage() const { return usage_; }
    const std::string& name() const { return name_; }
    std::vector<Control>& controls() { return controls_; }
    const std::vector<Control>& controls() const { return controls_; }
    Control* Find(std::string_view controlName);

  private:
    int id_;
    const Layout* layout_;
    std::string usage_, name_;
    std::vector<Control> controls_;
};

}  // namespace input
