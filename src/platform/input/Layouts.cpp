/*
 * Holds the table of device layouts and the lookups over it. The table is built on first use, with
 * the keyboard's controls derived from KeyboardKeys() and the others written out. A layout refers
 * to its base by name, so LayoutIsA and LayoutControls go back through FindLayout to climb from a
 * derived layout to its base. Name lookups go through NamesEqual and so ignore case.
 */
#include <input/KeyboardKeys.h>
#include <input/Layouts.h>

#include <algorithm>
#include <cctype>

namespace input {

std::string_view ToString(ControlType type) {
    switch (type) {
        case ControlType::Button:
            return "Button";
        case ControlType::Axis:
            return "Axis";
        case ControlType::Vector2:
            return "Vector2";
        case ControlType::Vector3:
            return "Vector3";
    }
    // Reached only when the value is none of the enumerators, for example after a cast from an
    // integer.
    return "";
}

bool NamesEqual(std::string_view a, std::string_view b) {
    // Passing both end iterators makes a length difference count as unequal, so "dpad" does not
    // match "dpad/up".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, hence the cast before a
        // possibly signed char is widened.
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

namespace {

using T = ControlType;

std::vector<LayoutControl> KeyboardControls() {
    std::vector<LayoutControl> out;
    for (auto& key : KeyboardKeys())
        out.push_back({key.name, T::Button});
    return out;
}

// A stick, its four directions (for 2D composites made of a stick's halves) and its press.
void AddStick(std::vector<LayoutControl>& out, const std::string& name) {
    // One call adds five controls, such as "leftStick", then "leftStick/up", "/down", "/left" and
    // "/right". The halves are axes, so they can carry partial deflection, unlike the dpad's
    // directions, which are buttons.
    out.push_back({name, T::Vector2});
    for (const char* d : {"up", "down", "left", "right"})
        out.push_back({name + "/" + d, T::Axis});
}

// Must not call Layouts() or FindLayout(), even indirectly: it runs inside the initializer of the
// static table, and re-entering that is undefined behaviour.
std::vector<Layout> BuildLayouts() {
    std::vector<Layout> all;
    all.push_back({"Keyboard", "", DeviceKind::Keyboard, {}, KeyboardControls()});
    all.push_back({"Mouse",
                   "",
                   DeviceKind::Mouse,
                   {},
                   {{"position", T::Vector2},
                    {"delta", T::Vector2, true},
                    {"scroll", T::Vector2, true},
                    {"leftButton", T::Button, false, {"PrimaryAction"}},
                    {"rightButton", T::Button},
                    {"middleButton", T::Button},
                    {"backButton", T::Button},
                    {"forwardButton", T::Button}}});
    Layout pad{"Gamepad", "", DeviceKind::Gamepad, {}, {}};
    AddStick(pad.controls, "leftStick");
    AddStick(pad.controls, "rightStick");
    pad.controls.push_back({"dpad", T::Vector2});
    for (const char* d : {"dpad/up", "dpad/down", "dpad/left", "dpad/right"})
        pad.controls.push_back({d, T::Button});
    pad.controls.push_back({"buttonSouth", T::Button, false, {"PrimaryAction"}});
    for (const char* b : {"buttonEast", "buttonWest", "buttonNorth", "leftShoulder", "rightShoulder",
                          "leftStickPress", "rightStickPress", "start", "select"})
        pad.controls.push_back({b, T::Button});
    pad.controls.push_back({"leftTrigger", T::Axis});
    pad.controls.push_back({"rightTrigger", T::Axis});
    all.push_back(std::move(pad));
    all.push_back({"Touchscreen",
                   "",
                   DeviceKind::Touchscreen,
                   {},
                   {{"position", T::Vector2},
                    {"delta", T::Vector2, true},
                    {"press", T::Button, false, {"PrimaryAction"}},
                    {"primaryTouch/position", T::Vector2},
                    {"primaryTouch/startPosition", T::Vector2},
                    {"primaryTouch/delta", T::Vector2, true},
                    {"primaryTouch/press", T::Button}}});
    all.push_back({"XRController",
                   "",
                   DeviceKind::XRController,
                   {"LeftHand", "RightHand"},
                   {{"devicePosition", T::Vector3},
                    {"trigger", T::Axis},
                    {"triggerPressed", T::Button, false, {"PrimaryAction"}},
                    {"grip", T::Axis},
                    {"gripPressed", T::Button},
                    {"primaryButton", T::Button},
                    {"secondaryButton", T::Button},
                    {"primary2DAxis", T::Vector2}}});
    // The tracked controllers of the common headsets: the base controls under their own layout name,
    // which the trigger and grip bindings of the actions asset name.
    all.push_back(
        {"OculusTouchController", "XRController", DeviceKind::XRController, {"LeftHand", "RightHand"}, {}});
    return all;
}

}  // namespace

const std::vector<Layout>& Layouts() {
    static const std::vector<Layout> layouts = BuildLayouts();
    return layouts;
}

// The pointer refers into the static table, so callers may keep it; an unknown name gives null.
const Layout* FindLayout(std::string_view name) {
    for (auto& l : Layouts()) {
        if (NamesEqual(l.name, name))
            return &l;
    }
    return nullptr;
}

bool LayoutIsA(const Layout& layout, std::string_view ancestor) {
    // Climbs one base per step and ends at an empty base or a base name not in the table.
    // "OculusTouchController" asked for "XRController" fails on its own name, moves to its base
    // and matches there.
    for (const Layout* l = &layout; l; l = l->base.empty() ? nullptr : FindLayout(l->base)) {
        if (NamesEqual(l->name, ancestor))
            return true;
    }
    return false;
}

// Recursion puts the base's controls first, then the layout's own; OculusTouchController gets the
// eight of XRController and adds none. Only controls are gathered this way: a derived layout must
// repeat its kind and deviceUsages. The pointers refer into the layouts themselves, so a layout
// passed in must outlive the result.
std::vector<const LayoutControl*> LayoutControls(const Layout& layout) {
    std::vector<const LayoutControl*> out;
    if (!layout.base.empty()) {
        if (const Layout* base = FindLayout(layout.base))
            out = LayoutControls(*base);
    }
    for (auto& c : layout.controls)
        out.push_back(&c);
    return out;
}

}  // namespace input
