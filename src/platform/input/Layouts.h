#pragma once
// The kinds of device the input system knows and the controls each has. A binding path names a layout
// and a control of it; remapping checks a path against this table before any device exists.

#include <input/InputValue.h>

#include <string>
#include <string_view>
#include <vector>

namespace input {

enum class DeviceKind { Keyboard, Mouse, Gamepad, Touchscreen, XRController };

struct LayoutControl {
    std::string name;  // "leftButton", "dpad/left", "primaryTouch/startPosition"
    ControlType type;
    bool delta = false;               // sums a frame's events and returns to zero in a frame without any
    std::vector<std::string> usages;  // "PrimaryAction"
};

struct Layout {
    std::string name;  // "Keyboard", "OculusTouchController"
    std::string base;  // the layout it extends ("XRController"), empty for none
    DeviceKind kind;
    std::vector<std::string> deviceUsages;  // usages a device of this layout may carry ("LeftHand")
    std::vector<LayoutControl> controls;    // a derived layout's own, after those of its base
};

// Every layout, bases before the layouts that extend them.
const std::vector<Layout>& Layouts();
const Layout* FindLayout(std::string_view name);
// True when `layout` is `ancestor` or extends it.
bool LayoutIsA(const Layout& layout, std::string_view ancestor);
// The controls of a layout with those of its bases.
std::vector<const LayoutControl*> LayoutControls(const Layout& layout);

// Names compare without regard to case, as binding paths are written by hand.
bool NamesEqual(std::string_view a, std::string_view b);

}  // namespace input
