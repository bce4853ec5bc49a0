/*
 * Keeps the game-wide state of each World and converts the enumerations to and from text. The
 * static accessors return references into one record of the current World, so callers both read
 * and assign through them. For the enumerations with a name table, ToString and the parser share
 * it, so a printed name parses back to its value. The names of the training pieces are computed
 * instead, and their parser builds its table from that same computation.
 */
#include "core/GameManager.h"

#include "core/EnumNames.h"
#include "core/GameModes.h"

#include <engine/World.h>

#include <array>
#include <vector>

namespace Korvel {
namespace {

using GM = GameManager;

struct GameManagerState {
    bool useAgents = false;
    GM::GameStates gameState = GM::GameStates::Initialized;
    GM::TrainingMode trainingMode = GM::TrainingMode::DISABLED;
    GM::TrainingPuzzlePieces trainingPuzzlePiece = GM::TrainingPuzzlePieces::DISABLED;
};

// The record belongs to the World that is current at the call, so a reference kept across a change
// of World still points at the earlier one's state.
GameManagerState& State() {
    return engine::World::Current().Local<GameManagerState>();
}

// The mode names are those of the mode table.
constexpr auto kModes = [] {
    // Filled at compile time, one entry per row, so a mode added to the rules gets its name here
    // without a change.
    std::array<core::EnumName<GM::Mode>, AllModeRules().size()> names{};
    for (std::size_t i = 0; i < names.size(); ++i)
        names[i] = {AllModeRules()[i].mode, AllModeRules()[i].name};
    return names;
}();
constexpr core::EnumName<GM::GameStates> kGameStates[] = {
    {GM::GameStates::Initialized, "Initialized"},   {GM::GameStates::Start, "Start"},
    {GM::GameStates::Playing, "Playing"},           {GM::GameStates::Reset, "Reset"},
    {GM::GameStates::Loading, "Loading"},           {GM::GameStates::Paused, "Paused"},
    {GM::GameStates::Terminated, "Terminated"},     {GM::GameStates::Peeking, "Peeking"},
    {GM::GameStates::Disconnected, "Disconnected"},
};
constexpr core::EnumName<GM::InputDeviceType> kInputDeviceTypes[] = {
    {GM::InputDeviceType::Desktop, "Desktop"},
    {GM::InputDeviceType::XR, "XR"},
    {GM::InputDeviceType::Mobile, "Mobile"},
};
constexpr core::EnumName<GM::PlayersPerMatch> kPlayersPerMatch[] = {
    {GM::PlayersPerMatch::DISABLED, "DISABLED"},       {GM::PlayersPerMatch::ONE_PLAYER, "ONE_PLAYER"},
    {GM::PlayersPerMatch::TWO_PLAYER, "TWO_PLAYER"},   {GM::PlayersPerMatch::THREE_PLAYER, "THREE_PLAYER"},
    {GM::PlayersPerMatch::FOUR_PLAYER, "FOUR_PLAYER"}, {GM::PlayersPerMatch::FIVE_PLAYER, "FIVE_PLAYER"},
};
constexpr core::EnumName<GM::TrainingMode> kTrainingModes[] = {
    {GM::TrainingMode::DISABLED, "DISABLED"},
    {GM::TrainingMode::PUZZLE, "PUZZLE"},
    {GM::TrainingMode::PUZZLEPIECE, "PUZZLEPIECE"},
};

// Pieces 0 to 47 take the values 2 to 49, because 0 and 1 are DISABLED and the whole puzzle.
constexpr int kTrainingPieceCount = 48;
constexpr int kFirstTrainingPieceValue = 2;

}  // namespace

bool& GameManager::useAgents() {
    return State().useAgents;
}
GameManager::GameStates& GameManager::gameState() {
    return State().gameState;
}
GameManager::TrainingMode& GameManager::trainingMode() {
    return State().trainingMode;
}
GameManager::TrainingPuzzlePieces& GameManager::trainingPuzzlePiece() {
    return State().trainingPuzzlePiece;
}

// As with the other table lookups below, a value without an entry gives an empty view.
std::string_view ToString(GM::Mode m) {
    return core::NameOf<GM::Mode>(kModes, m);
}
std::string_view ToString(GM::GameStates s) {
    return core::NameOf<GM::GameStates>(kGameStates, s);
}
std::string_view ToString(GM::InputDeviceType t) {
    return core::NameOf<GM::InputDeviceType>(kInputDeviceTypes, t);
}
std::string_view ToString(GM::PlayersPerMatch p) {
    return core::NameOf<GM::PlayersPerMatch>(kPlayersPerMatch, p);
}
std::string_view ToString(GM::TrainingMode t) {
    return core::NameOf<GM::TrainingMode>(kTrainingModes, t);
}

// Returns a string of its own, not a view, because piece names are put together at the call; a
// value outside 0 to 49 gives an empty one.
std::string ToString(GM::TrainingPuzzlePieces t) {
    int v = static_cast<int>(t);
    if (v == 0)
        return "DISABLED";
    // The 17 underscores are part of the name: parsing compares exactly, so text with another
    // number of them is rejected.
    if (v == 1)
        return "PUZZLE_48" + std::string(17, '_');
    if (v >= kFirstTrainingPieceValue && v < kFirstTrainingPieceValue + kTrainingPieceCount) {
        // k is at most 47, so two digits are enough: the value 14 gives k = 12 and the ending
        // "12".
        int k = v - kFirstTrainingPieceValue;
        return "PUZZLE_48___PUZZLE_PIECE_" + std::string(1, char('0' + k / 10)) + char('0' + k % 10);
    }
    return {};
}

// "BATTLE" and "5" both give Mode::BATTLE, while "battle" and "11" give nothing.
std::optional<GM::Mode> ParseMode(std::string_view text) {
    return core::ParseEnum<GM::Mode>(kModes, text);
}
std::optional<GM::GameStates> ParseGameStates(std::string_view text) {
    return core::ParseEnum<GM::GameStates>(kGameStates, text);
}
std::optional<GM::InputDeviceType> ParseInputDeviceType(std::string_view text) {
    return core::ParseEnum<GM::InputDeviceType>(kInputDeviceTypes, text);
}
std::optional<GM::PlayersPerMatch> ParsePlayersPerMatch(std::string_view text) {
    return core::ParseEnum<GM::PlayersPerMatch>(kPlayersPerMatch, text);
}
std::optional<GM::TrainingMode> ParseTrainingMode(std::string_view text) {
    return core::ParseEnum<GM::TrainingMode>(kTrainingModes, text);
}
std::optional<GM::TrainingPuzzlePieces> ParseTrainingPuzzlePieces(std::string_view text) {
    static const std::vector<core::EnumName<GM::TrainingPuzzlePieces>> table = [] {
        // The table holds views into these strings, so they must live as long as it does. The
        // views are taken in a second loop, when no further push_back can move the strings.
        static std::vector<std::string> names;
        names.reserve(kTrainingPieceCount + 2);
        // Index and value coincide from 0 to 49, which lets the second loop turn an index back
        // into its value.
        for (int v = 0; v < kTrainingPieceCount + kFirstTrainingPieceValue; ++v) {
            names.push_back(ToString(static_cast<GM::TrainingPuzzlePieces>(v)));
        }
        std::vector<core::EnumName<GM::TrainingPuzzlePieces>> t;
        for (int v = 0; v < static_cast<int>(names.size()); ++v) {
            t.push_back({static_cast<GM::TrainingPuzzlePieces>(v), names[v]});
        }
        return t;
    }();
    // Numbers work here too: "14" gives piece 12, and "50" gives nothing.
    return core::ParseEnum<GM::TrainingPuzzlePieces>(table, text);
}

}  // namespace Korvel
