/*
 * Settles a player's speed and selector delay on first use and keeps them from then on. In both
 * fields 0 means undecided, so a speed given to SetSpeed before the first read wins over the
 * preference and the device default.
 */
#include "core/PuzzlerMovement.h"

#include "core/PlayerSettings.h"
#include "core/SetupUI.h"

#include <engine/World.h>

#include <algorithm>

float PuzzlerMovement::speed() {
    return speed(engine::World::Current());
}

float PuzzlerMovement::speed(engine::World& world) {
    if (_speed == 0) {
        const float preferred = world.prefs().GetFloat(kSpeedPreference, 0);
        if (preferred > 0)
            _speed = preferred;
    }
    if (_speed == 0) {
        using Device = Korvel::GameManager::InputDeviceType;
        // Without a SetupUI the desktop default applies.
        const SetupUI* setup = world.Shared<SetupUI>();
        const Device device = setup ? setup->inputDeviceType : Device::Desktop;
        switch (device) {
            case Device::XR:
                _speed = Korvel::PlayerSettings::defaultXRMoveSpeed();
                break;
            case Device::Mobile:
                _speed = Korvel::PlayerSettings::defaultMobileMoveSpeed();
                break;
            default:
                _speed = Korvel::PlayerSettings::defaultDesktopMoveSpeed();
                break;
        }
    }
    return _speed;
}

void PuzzlerMovement::SetSpeed(float value) {
    if (value <= 0)
        return;
    // A value of 25 becomes 20, while 12 is kept.
    _speed = std::min(value, kMaxSpeed);
}

float PuzzlerMovement::delay() {
    return delay(engine::World::Current());
}

float PuzzlerMovement::delay(engine::World& world) {
    // With equal limits, as by default, the delay is minDelay and no random number is drawn.
    if (_delay == 0)
        _delay = minDelay >= maxDelay ? minDelay : world.random().Range(minDelay, maxDelay);
    return _delay;
}
