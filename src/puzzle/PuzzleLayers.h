#pragma once
// The object layers and tags of the puzzle objects. Cameras and ray casts select by these layers.

#include <string_view>

namespace puzzle {

constexpr int kPuzzleLayer = 8;
constexpr int kPuzzlePieceLayer = 9;
constexpr int kPuzzleShellLayer = 10;  // "Puzzle Shell"
constexpr int kPuzzlePeekLayer = 11;   // "Puzzle Peek"
constexpr int kMovableLayer = 12;
constexpr int kPuzzleBoxContainerLayer = 13;

// The one table of layer names and numbers, for cameras, ray casts and the game code that names them.
struct NamedLayer {
    std::string_view name;
    int layer;
};
inline constexpr NamedLayer kLayers[] = {
    {"Default", 0},
    {"TransparentFX", 1},
    {"Ignore Raycast", 2},
    {"Water", 4},
    {"UI", 5},
    {"Puzzle", kPuzzleLayer},
    {"Puzzle Piece", kPuzzlePieceLayer},
    {"Puzzle Shell", kPuzzleShellLayer},
    {"Puzzle Peek", kPuzzlePeekLayer},
    {"Movable", kMovableLayer},
    {"Puzzle Box Container", kPuzzleBoxContainerLayer},
};

// The layer of the name, or -1 for a name the table does not hold.
constexpr int NameToLayer(std::string_view name) {
    for (const NamedLayer& l : kLayers) {
        if (l.name == name)
            return l.layer;
    }
    return -1;
}

constexpr std::string_view kPuzzleTag = "Puzzle";
constexpr std::string_view kPuzzlePieceTag = "PuzzlePiece";
constexpr std::string_view kPuzzleShellTag = "PuzzleShell";
constexpr std::string_view kPuzzleBaseTag = "PuzzleBase";

constexpr std::string_view kPuzzleTemplate = "Puzzle";
constexpr std::string_view kPuzzlePieceTemplate = "Puzzle Piece";

}  // namespace puzzle
