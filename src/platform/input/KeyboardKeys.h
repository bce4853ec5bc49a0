#pragma once
// The keyboard's keys by their position (the scancode), so a binding means the same key on every
// keyboard layout: "<Keyboard>/w" is the key left of "e" on an AZERTY keyboard too.

#include <string>
#include <vector>

namespace input {

struct KeyboardKey {
    int scancode;  // SDL_Scancode
    std::string name;
};

const std::vector<KeyboardKey>& KeyboardKeys();

}  // namespace input
