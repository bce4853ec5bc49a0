/*
 * Holds the player defaults in one state object per World and hands out references to its fields,
 * so callers read and write the same values. PreferredFromPrefs only works out a hand from the
 * stored preference; putting it into controller() is left to the caller.
 */
#include "core/PlayerSettings.h"

#include <engine/Log.h>
#include <engine/Prefs.h>
#include <engine/World.h>

namespace Korvel {
namespace {

struct PlayerSettingsState {
    float defaultDesktopMoveSpeed = 12.5f;
    float defaultXRMoveSpeed = 12.5f;
    float defaultMobileMoveSpeed = 15.0f;
    float puzzlePieceSelectorSpeed = 0.25f;
    float puzzleBoxSelectionSpeed = 0.25f;
    PreferredController controller = PreferredController::NONE;
    std::vector<boost::multiprecision::uint256_t> tessra;
};

// The reference belongs to the World that is current at the call; do not keep it across a change
// of World.
PlayerSettingsState& State() {
    return engine::World::Current().Local<PlayerSettingsState>();
}

}  // namespace

float& PlayerSettings::defaultDesktopMoveSpeed() {
    return State().defaultDesktopMoveSpeed;
}
float& PlayerSettings::defaultXRMoveSpeed() {
    return State().defaultXRMoveSpeed;
}
float& PlayerSettings::defaultMobileMoveSpeed() {
    return State().defaultMobileMoveSpeed;
}
float& PlayerSettings::puzzlePieceSelectorSpeed() {
    return State().puzzlePieceSelectorSpeed;
}
float& PlayerSettings::puzzleBoxSelectionSpeed() {
    return State().puzzleBoxSelectionSpeed;
}
PreferredController& PlayerSettings::controller() {
    return State().controller;
}
std::vector<boost::multiprecision::uint256_t>& PlayerSettings::tessra() {
    return State().tessra;
}

PreferredController PlayerSettings::PreferredFromPrefs(const engine::Prefs& prefs, bool headset) {
    const PreferredController fallback = headset ? PreferredController::RIGHT : PreferredController::NONE;
    // Tested first so that an unset preference gives the default without the error below.
    if (!prefs.HasKey(kControllerPreference))
        return fallback;
    const int stored = prefs.GetInt(kControllerPreference, -1);
    // A stored 3 on a headset is above LEFT (2), so it is logged and RIGHT results.
    if (stored < static_cast<int>(PreferredController::NONE) ||
        stored > static_cast<int>(PreferredController::LEFT)) {
        engine::log::Error("preference \"{}\" is {}, not 0, 1 or 2: the default hand applies",
                           kControllerPreference, stored);
        return fallback;
    }
    return static_cast<PreferredController>(stored);
}

// A copy: later changes of the game-wide hand do not reach this configuration.
PlayerConfiguration::PlayerConfiguration() : controller(PlayerSettings::controller()) {}

}  // namespace Korvel
