#pragma once
// A key or pointer event as the window passes it on to the input layer, in the platform's neutral terms:
// key names as SDL spells them in lower case ("escape", "space", "a", "left shift"), pointer positions
// in window pixels from the top left.

#include <string>

namespace window {

struct InputEvent {
    enum class Kind { KeyDown, KeyUp, PointerDown, PointerUp, PointerMove, Wheel };
    Kind kind = Kind::KeyDown;
    std::string key;  // keys: the key's name
    bool repeat = false;
    int button = 0;        // pointer buttons: 1 left, 2 middle, 3 right
    float x = 0, y = 0;    // pointer position
    float dx = 0, dy = 0;  // motion since the last event (relative in a locked cursor), or wheel steps

    // A release passes on even while the UI holds the keyboard or pointer, so that no key sticks.
    bool isRelease() const { return kind == Kind::KeyUp || kind == Kind::PointerUp; }
};

}  // namespace window
