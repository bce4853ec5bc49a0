#pragma once
// The game-wide enumerations and state. Enumerations travel as 32-bit integers wherever they are
// replicated or serialised, with the values given here. The static state of GameManager is per World (one
// World is one game process), so several Worlds in one test keep their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvel {

class GameManager {
  public:
    enum class GameStates : std::int32_t {
        Initialized = 0,
        Start = 1,
        Playing = 2,
        Reset = 3,
        Loading = 4,
        Paused = 5,
        Terminated = 6,
        Peeking = 7,
        Disconnected = 8
    };

    enum class InputDeviceType : std::int32_t { Desktop = 0, XR = 1, Mobile = 2 };

    // Declared for completeness; no behaviour uses it.
    enum class Multiplayer : std::int32_t { host = 0, client = 1, server = 2 };

    enum class Mode : std::int32_t {
        NONE = 0,
        NORMAL = 1,
        TIMED = 2,
        JIGSAW = 3,
        BIG_BATTLE_HOST = 4,
        BATTLE = 5,
        BIG_BATTLE = 6,
        BATTLE_TIMED = 7,
        BATTLE_JIGSAW = 8,
        HEAD2HEAD = 9,
        SHOP = 10
    };

    // The value is the number of seats of a match.
    enum class PlayersPerMatch : std::int32_t {
        DISABLED = 0,
        ONE_PLAYER = 1,
        TWO_PLAYER = 2,
        THREE_PLAYER = 3,
        FOUR_PLAYER = 4,
        FIVE_PLAYER = 5
    };

    // Pieces per player by seats.
    enum class PuzzlePieceCount : std::int32_t {
        DISABLED = 0,
        ONE_PLAYER = 48,
        TWO_PLAYER = 25,
        THREE_PLAYER = 16,
        FOUR_PLAYER = 12,
        FIVE_PLAYER = 9
    };

    enum class TrainingMode : std::int32_t { DISABLED = 0, PUZZLE = 1, PUZZLEPIECE = 2 };

    // A training target on the 48-piece puzzle: the whole puzzle, or piece k as the value 2 + k.
    enum class TrainingPuzzlePieces : std::int32_t {
        DISABLED = 0,
        PUZZLE_48_________________ = 1,
        PUZZLE_48___PUZZLE_PIECE_00 = 2,
        PUZZLE_48___PUZZLE_PIECE_01 = 3,
        PUZZLE_48___PUZZLE_PIECE_02 = 4,
        PUZZLE_48___PUZZLE_PIECE_03 = 5,
        PUZZLE_48___PUZZLE_PIECE_04 = 6,
        PUZZLE_48___PUZZLE_PIECE_05 = 7,
        PUZZLE_48___PUZZLE_PIECE_06 = 8,
        PUZZLE_48___PUZZLE_PIECE_07 = 9,
        PUZZLE_48___PUZZLE_PIECE_08 = 10,
        PUZZLE_48___PUZZLE_PIECE_09 = 11,
        PUZZLE_48___PUZZLE_PIECE_10 = 12,
        PUZZLE_48___PUZZLE_PIECE_11 = 13,
        PUZZLE_48___PUZZLE_PIECE_12 = 14,
        PUZZLE_48___PUZZLE_PIECE_13 = 15,
        PUZZLE_48___PUZZLE_PIECE_14 = 16,
        PUZZLE_48___PUZZLE_PIECE_15 = 17,
        PUZZLE_48___PUZZLE_PIECE_16 = 18,
        PUZZLE_48___PUZZLE_PIECE_17 = 19,
        PUZZLE_48___PUZZLE_PIECE_18 = 20,
        PUZZLE_48___PUZZLE_PIECE_19 = 21,
        PUZZLE_48___PUZZLE_PIECE_20 = 22,
        PUZZLE_48___PUZZLE_PIECE_21 = 23,
        PUZZLE_48___PUZZLE_PIECE_22 = 24,
        PUZZLE_48___PUZZLE_PIECE_23 = 25,
        PUZZLE_48___PUZZLE_PIECE_24 = 26,
        PUZZLE_48___PUZZLE_PIECE_25 = 27,
        PUZZLE_48___PUZZLE_PIECE_26 = 28,
        PUZZLE_48___PUZZLE_PIECE_27 = 29,
        PUZZLE_48___PUZZLE_PIECE_28 = 30,
        PUZZLE_48___PUZZLE_PIECE_29 = 31,
        PUZZLE_48___PUZZLE_PIECE_30 = 32,
        PUZZLE_48___PUZZLE_PIECE_31 = 33,
        PUZZLE_48___PUZZLE_PIECE_32 = 34,
        PUZZLE_48___PUZZLE_PIECE_33 = 35,
        PUZZLE_48___PUZZLE_PIECE_34 = 36,
        PUZZLE_48___PUZZLE_PIECE_35 = 37,
        PUZZLE_48___PUZZLE_PIECE_36 = 38,
        PUZZLE_48___PUZZLE_PIECE_37 = 39,
        PUZZLE_48___PUZZLE_PIECE_38 = 40,
        PUZZLE_48___PUZZLE_PIECE_39 = 41,
        PUZZLE_48___PUZZLE_PIECE_40 = 42,
        PUZZLE_48___PUZZLE_PIECE_41 = 43,
        PUZZLE_48___PUZZLE_PIECE_42 = 44,
        PUZZLE_48___PUZZLE_PIECE_43 = 45,
        PUZZLE_48___PUZZLE_PIECE_44 = 46,
        PUZZLE_48___PUZZLE_PIECE_45 = 47,
        PUZZLE_48___PUZZLE_PIECE_46 = 48,
        PUZZLE_48___PUZZLE_PIECE_47 = 49
    };

    // Game-wide state of the current World.
    static bool& useAgents();  // declared; no behaviour reads or sets it
    static GameStates& gameState();
    static TrainingMode& trainingMode();
    static TrainingPuzzlePieces& trainingPuzzlePiece();
};

// Names of the enumerations, for scene names, the command line and settings files.
std::string_view ToString(GameManager::Mode m);
std::string_view ToString(GameManager::GameStates s);
std::string_view ToString(GameManager::InputDeviceType t);
std::string_view ToString(GameManager::PlayersPerMatch p);
std::string_view ToString(GameManager::TrainingMode t);
std::string ToString(GameManager::TrainingPuzzlePieces t);

// By exact name (letter case matters) or by value as a decimal number; nothing for anything else.
std::optional<GameManager::Mode> ParseMode(std::string_view text);
std::optional<GameManager::GameStates> ParseGameStates(std::string_view text);
std::optional<GameManager::InputDeviceType> ParseInputDeviceType(std::string_view text);
std::optional<GameManager::PlayersPerMatch> ParsePlayersPerMatch(std::string_view text);
std::optional<GameManager::TrainingMode> ParseTrainingMode(std::string_view text);
std::optional<GameManager::TrainingPuzzlePieces> ParseTrainingPuzzlePieces(std::string_view text);

}  // namespace Korvel
