#pragma once
// The rules of the game modes, one row per mode. Everything that differs by mode reads its row here:
// the menu's set-up (SetupUI::InitializeGameMode), the game server's start-up, the board's activation,
// the popper, the battle knock-out, scoring, and the configuration request. A new mode is a value of
// GameManager::Mode, a row below and a menu button.
//
// Header-only and constexpr, so that the reference back-end can read the default piece limits without
// linking the game, and so that a malformed row fails the build.

#include "core/GameManager.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace Korvel {

// Which of an owner's pieces the board's activation makes movable.
enum class ActivationFill {
    Share,  // the first pieces in creation order, as many as the puzzle's fill value asks for (at most 48)
    All,    // every piece, whatever the fill value
    ByName  // the chosen pieces through UpdatePuzzlePieceAttributes, which goes by the (shared) object name
};

struct GameModeRules {
    GameManager::Mode mode = GameManager::Mode::NONE;
    std::string_view name;  // the enumeration's name: scene names, the command line, settings files

    // What choosing the mode in the menu sets (InitializeGameMode). A mode without a set-up of its own is
    // only recorded, and SetupUI keeps the values it had.
    bool setUp = false;
    bool online = false;  // played on a game server through the lobby, not on the local host
    GameManager::PlayersPerMatch playersPerMatch = GameManager::PlayersPerMatch::DISABLED;
    bool useAgents = false;       // empty seats are filled by learning agents
    bool displayScore = false;    // SetupUI::displayScore: boards show their score text
    bool enabledScoring = false;  // SetupUI::enabledScoring: a winner is determined at the end
    bool allowGLYXMode = false;   // reward mode: winners are paid reward tokens

    // The scoreboard manager's own flags, which it turns off when it starts in the mode.
    bool scoreManagerDisplayScore = true;    // ScoreManager::displayScore: GameViewer shows scores
    bool scoreManagerEnabledScoring = true;  // ScoreManager::enabledScoring: scores count for the result

    // A game server in the mode waits only a second for more players before a match starts.
    bool quickMatchStart = false;
    bool shopConnection = false;  // a client of the mode connects to the shop server, not the lobby

    // Play on the board.
    ActivationFill activationFill = ActivationFill::ByName;
    bool timedPopper = false;   // the popper knocks placed pieces out again (on the server)
    bool knockOut = false;      // placing a piece knocks the same piece out of every opponent's board
    bool battleLayout = false;  // each client lays its own board at slot 0; opponents' pieces are faded
                                // and their placed pieces hidden
    bool yellowShells = false;  // the shells of a board are yellow, not the owner's highlight colour

    // The configuration request: the word the back-end knows the mode by, and the most pieces per player
    // that the back-end deals when the game sends no limit (0: the mode plays no puzzles).
    std::string_view configurationWord;
    int defaultPieceLimit = 0;
};

namespace game_modes {

using M = GameManager::Mode;
using P = GameManager::PlayersPerMatch;
using F = ActivationFill;

inline constexpr auto kRows = std::to_array<GameModeRules>({
    {.mode = M::NONE, .name = "NONE", .configurationWord = "NONE", .defaultPieceLimit = 48},
    {.mode = M::NORMAL,
     .name = "NORMAL",
     .setUp = true,
     .playersPerMatch = P::ONE_PLAYER,
     .quickMatchStart = true,
     .activationFill = F::Share,
     .configurationWord = "NORMAL",
     .defaultPieceLimit = 48},
    {.mode = M::TIMED,
     .name = "TIMED",
     .setUp = true,
     .playersPerMatch = P::THREE_PLAYER,
     .useAgents = true,
     .displayScore = true,
     .enabledScoring = true,
     .scoreManagerDisplayScore = false,
     .quickMatchStart = true,
     .activationFill = F::Share,
     .timedPopper = true,
     .configurationWord = "TIMED",
     .defaultPieceLimit = 16},
    {.mode = M::JIGSAW,
     .name = "JIGSAW",
     .setUp = true,
     .playersPerMatch = P::ONE_PLAYER,
     .scoreManagerDisplayScore = false,
     .scoreManagerEnabledScoring = false,
     .quickMatchStart = true,
     .activationFill = F::All,
     .yellowShells = true,
     .configurationWord = "jigsaw",
     .defaultPieceLimit = 48},
    {.mode = M::BIG_BATTLE_HOST,
     .name = "BIG_BATTLE_HOST",
     .setUp = true,
     .playersPerMatch = P::FIVE_PLAYER,
     .useAgents = true,
     .displayScore = true,
     .enabledScoring = true,
     .configurationWord = "BIG_BATTLE_HOST",
     .defaultPieceLimit = 9},
    {.mode = M::BATTLE,
     .name = "BATTLE",
     .setUp = true,
     .online = true,
     .playersPerMatch = P::TWO_PLAYER,
     .useAgents = true,
     .enabledScoring = true,
     .allowGLYXMode = true,
     .knockOut = true,
     .battleLayout = true,
     .yellowShells = true,
     .configurationWord = "BATTLE",
     .defaultPieceLimit = 16},
    {.mode = M::BIG_BATTLE, .name = "BIG_BATTLE", .configurationWord = "BIG_BATTLE", .defaultPieceLimit = 9},
    {.mode = M::BATTLE_TIMED,
     .name = "BATTLE_TIMED",
     .setUp = true,
     .online = true,
     .playersPerMatch = P::THREE_PLAYER,
     .useAgents = true,
     .enabledScoring = true,
     .allowGLYXMode = true,
     .scoreManagerDisplayScore = false,
     .activationFill = F::Share,
     .timedPopper = true,
     .configurationWord = "BATTLE_TIMED",
     .defaultPieceLimit = 16},
    {.mode = M::BATTLE_JIGSAW,
     .name = "BATTLE_JIGSAW",
     .setUp = true,
     .online = true,
     .playersPerMatch = P::THREE_PLAYER,
     .useAgents = true,
     .allowGLYXMode = true,
     .activationFill = F::All,
     .battleLayout = true,
     .yellowShells = true,
     .configurationWord = "jigsaw",
     .defaultPieceLimit = 48},
    {.mode = M::HEAD2HEAD, .name = "HEAD2HEAD", .configurationWord = "HEAD2HEAD", .defaultPieceLimit = 25},
    {.mode = M::SHOP, .name = "SHOP", .shopConnection = true, .configurationWord = "SHOP"},
});

// A value that names no mode (it can only come from outside) follows no rule of any mode.
inline constexpr GameModeRules kUndefined{};

constexpr bool RowsInValueOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].mode) != i)
            return false;
    }
    return true;
}
static_assert(RowsInValueOrder(), "the row of a mode sits at the mode's value");

}  // namespace game_modes

// The rules of a mode; a value outside the enumeration gets a row with no rule set and no name.
constexpr const GameModeRules& RulesOf(GameManager::Mode mode) {
    const auto i = static_cast<std::size_t>(mode);
    return i < game_modes::kRows.size() ? game_modes::kRows[i] : game_modes::kUndefined;
}

constexpr const auto& AllModeRules() {
    return game_modes::kRows;
}

// The most seats any mode's set-up gives a match.
constexpr int MostSeatsOfAnyMode() {
    int most = 0;
    for (const GameModeRules& r : game_modes::kRows) {
        if (static_cast<int>(r.playersPerMatch) > most)
            most = static_cast<int>(r.playersPerMatch);
    }
    return most;
}

// The back-end's piece limit for a mode word when the game sends none; nothing when the word names no
// mode that plays puzzles. Words are compared exactly (the jigsaw modes share "jigsaw").
constexpr std::optional<int> DefaultPieceLimitOf(std::string_view configurationWord) {
    for (const GameModeRules& r : game_modes::kRows) {
        if (r.configurationWord == configurationWord && r.defaultPieceLimit > 0)
            return r.defaultPieceLimit;
    }
    return std::nullopt;
}

}  // namespace Korvel
