#pragma once
// A game controller for tests: an SDL virtual joystick of controller type, plugged in while alive, whose
// stick and buttons a test sets. SDL must be up (tests/support/SdlEnvironment.cpp).

#include <SDL2/SDL.h>

#include <cmath>

namespace testing_support {

// A virtual controller with every standard axis and button, attached while alive.
class VirtualGamepad {
  public:
    VirtualGamepad() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "test gamepad";
        index_ = SDL_JoystickAttachVirtualEx(&desc);
        joystick_ = SDL_JoystickOpen(index_);
    }
    ~VirtualGamepad() { Unplug(); }
    void Unplug() {
        if (joystick_) {
            SDL_JoystickClose(joystick_);
            SDL_JoystickDetachVirtual(index_);
            joystick_ = nullptr;
        }
    }
    bool attached() const { return joystick_ != nullptr; }
    // Full deflection is 1; y up is positive, as a player pushes the stick away.
    void Stick(float x, float y) {
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, Sint16(std::lround(x * 32767)));
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, Sint16(std::lround(-y * 32767)));
    }
    void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down); }

  private:
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace testing_support
