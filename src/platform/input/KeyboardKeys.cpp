/*
 * Builds the one table that ties SDL scancodes to the control names used in binding paths. Runs of
 * keys with consecutive scancodes are generated by loops, and the remaining keys come from a
 * written list appended behind them. The accessor fills the table on its first call and then hands
 * out the same vector, so the keyboard layout in Layouts.cpp takes its control names from here and
 * cannot drift from it.
 */
#include <input/KeyboardKeys.h>

#include <SDL2/SDL_scancode.h>

namespace input {

namespace {

std::vector<KeyboardKey> BuildKeys() {
    std::vector<KeyboardKey> keys;
    // SDL numbers the letters consecutively, so the offset serves both the scancode and the
    // character: i = 22 gives SDL_SCANCODE_W and "w".
    for (int i = 0; i < 26; ++i)
        keys.push_back({SDL_SCANCODE_A + i, std::string(1, char('a' + i))});
    // SDL orders the digit row 1..9, 0.
    for (int i = 0; i < 10; ++i)
        keys.push_back({SDL_SCANCODE_1 + i, "digit" + std::to_string((i + 1) % 10)});
    // Stops at f12 because SDL does not place F13 directly after F12; longer function rows would
    // need a second run.
    for (int i = 0; i < 12; ++i)
        keys.push_back({SDL_SCANCODE_F1 + i, "f" + std::to_string(i + 1)});
    // Keypad 1..9, 0 as with the digit row.
    for (int i = 0; i < 10; ++i)
        keys.push_back({SDL_SCANCODE_KP_1 + i, "numpad" + std::to_string((i + 1) % 10)});
    const std::vector<KeyboardKey> named = {
        {SDL_SCANCODE_RETURN, "enter"},
        {SDL_SCANCODE_ESCAPE, "escape"},
        {SDL_SCANCODE_BACKSPACE, "backspace"},
        {SDL_SCANCODE_TAB, "tab"},
        {SDL_SCANCODE_SPACE, "space"},
        {SDL_SCANCODE_MINUS, "minus"},
        {SDL_SCANCODE_EQUALS, "equals"},
        {SDL_SCANCODE_LEFTBRACKET, "leftBracket"},
        {SDL_SCANCODE_RIGHTBRACKET, "rightBracket"},
        {SDL_SCANCODE_BACKSLASH, "backslash"},
        {SDL_SCANCODE_SEMICOLON, "semicolon"},
        {SDL_SCANCODE_APOSTROPHE, "quote"},
        {SDL_SCANCODE_GRAVE, "backquote"},
        {SDL_SCANCODE_COMMA, "comma"},
        {SDL_SCANCODE_PERIOD, "period"},
        {SDL_SCANCODE_SLASH, "slash"},
        {SDL_SCANCODE_CAPSLOCK, "capsLock"},
        {SDL_SCANCODE_PRINTSCREEN, "printScreen"},
        {SDL_SCANCODE_SCROLLLOCK, "scrollLock"},
        {SDL_SCANCODE_PAUSE, "pause"},
        {SDL_SCANCODE_INSERT, "insert"},
        {SDL_SCANCODE_HOME, "home"},
        {SDL_SCANCODE_PAGEUP, "pageUp"},
        {SDL_SCANCODE_DELETE, "delete"},
        {SDL_SCANCODE_END, "end"},
        {SDL_SCANCODE_PAGEDOWN, "pageDown"},
        {SDL_SCANCODE_RIGHT, "rightArrow"},
        {SDL_SCANCODE_LEFT, "leftArrow"},
        {SDL_SCANCODE_DOWN, "downArrow"},
        {SDL_SCANCODE_UP, "upArrow"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "numLock"},
        {SDL_SCANCODE_KP_DIVIDE, "numpadDivide"},
        {SDL_SCANCODE_KP_MULTIPLY, "numpadMultiply"},
        {SDL_SCANCODE_KP_MINUS, "numpadMinus"},
        {SDL_SCANCODE_KP_PLUS, "numpadPlus"},
        {SDL_SCANCODE_KP_ENTER, "numpadEnter"},
        {SDL_SCANCODE_KP_PERIOD, "numpadPeriod"},
        {SDL_SCANCODE_LCTRL, "leftCtrl"},
        {SDL_SCANCODE_LSHIFT, "leftShift"},
        {SDL_SCANCODE_LALT, "leftAlt"},
        {SDL_SCANCODE_LGUI, "leftMeta"},
        {SDL_SCANCODE_RCTRL, "rightCtrl"},
        {SDL_SCANCODE_RSHIFT, "rightShift"},
        {SDL_SCANCODE_RALT, "rightAlt"},
        {SDL_SCANCODE_RGUI, "rightMeta"},
        {SDL_SCANCODE_APPLICATION, "contextMenu"},
    };
    keys.insert(keys.end(), named.begin(), named.end());
    return keys;
}

}  // namespace

const std::vector<KeyboardKey>& KeyboardKeys() {
    // A function-local static is initialized once even with concurrent first callers, and the
    // reference stays valid until static destruction.
    static const std::vector<KeyboardKey> keys = BuildKeys();
    return keys;
}

}  // namespace input
