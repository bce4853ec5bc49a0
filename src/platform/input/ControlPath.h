#pragma once
// A binding path: "<Layout>{DeviceUsage}/control/sub", or "*/{ControlUsage}" for a control of any device
// that carries the usage. "<XRController>{RightHand}/triggerPressed" is the trigger of the controller in
// the right hand; "*/{PrimaryAction}" the main button of any device.

#include <input/Layouts.h>

#include <optional>
#include <string>
#include <string_view>

namespace input {

struct ControlPath {
    std::string layout;        // empty for "*"
    std::string deviceUsage;   // "RightHand", empty for any
    std::string control;       // "dpad/left"; empty when controlUsage is set
    std::string controlUsage;  // "PrimaryAction"

    std::string ToString() const;
};

// The path, or nothing with `error` saying what is wrong with it.
std::optional<ControlPath> ParseControlPath(std::string_view text, std::string* error = nullptr);

// True when the control of a device of `layout` (carrying `deviceUsage`, empty for none) matches.
bool PathMatches(const ControlPath& path, const Layout& layout, std::string_view deviceUsage,
                 const LayoutControl& control);

// What a binding needs of the control it names.
enum class ControlNeed { Any, Button, Vector2, Vector3 };
bool Fits(ControlNeed need, ControlType type);

// Empty when some device the input system knows has a control that the path names and that fits;
// otherwise why not, in a sentence.
std::string CheckControlPath(std::string_view text, ControlNeed need);

}  // namespace input
