#pragma once
// Game-wide player defaults and the player's hand preference. The static fields are per World.

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdint>
#include <vector>

namespace engine {
class Prefs;
}

namespace Korvel {

// The hand that holds the pointer on a headset.
enum class PreferredController : std::int32_t { NONE = 0, RIGHT = 1, LEFT = 2 };

class PlayerSettings {
  public:
    static float& defaultDesktopMoveSpeed();   // 12.5
    static float& defaultXRMoveSpeed();        // 12.5
    static float& defaultMobileMoveSpeed();    // 15
    static float& puzzlePieceSelectorSpeed();  // seconds between two piece selections on a phone
    static float& puzzleBoxSelectionSpeed();   // the same for the shop's box
    static PreferredController& controller();
    // The player's preference "controller" (0 none, 1 right, 2 left); without one, RIGHT on a headset
    // (else it would have no pointer) and NONE elsewhere. A stored value out of range is logged and the
    // default applies.
    static PreferredController PreferredFromPrefs(const engine::Prefs& prefs, bool headset);
    static constexpr const char* kControllerPreference = "controller";
    // Ids of the asset tokens the signed-in player owns.
    static std::vector<boost::multiprecision::uint256_t>& tessra();
};

class PlayerConfiguration {
  public:
    // Takes the game-wide preferred hand at creation.
    PlayerConfiguration();
    PreferredController controller;
};

}  // namespace Korvel
