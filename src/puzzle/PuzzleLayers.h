#pragma once
// The object layers and tags of the puzzle objects. Cameras and ray casts select by these layers.

#include <string_view>

namespace puzzle {

constexpr int kPuzzleLayer = 8;
constexpr int kPuzzlePieceLayer = 9;
constexpr int kPuzzleShellLayer = 10;  // "Puzzle Shell"
constexpr int kPuzzlePeekLayer = 11;   // "Puzzle Peek"

constexpr std::string_view kPuzzleTag = "Puzzle";
constexpr std::string_view kPuzzlePieceTag = "PuzzlePiece";
constexpr std::string_view kPuzzleShellTag = "PuzzleShell";
constexpr std::string_view kPuzzleBaseTag = "PuzzleBase";

constexpr std::string_view kPuzzleTemplate = "Puzzle";
constexpr std::string_view kPuzzlePieceTemplate = "Puzzle Piece";

}  // namespace puzzle
