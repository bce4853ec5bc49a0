#pragma once
// The authored layout of a puzzle: its pieces, its geometry and popper timing, and the asset that holds
// it. The shared point table is an asset of the same shape.

#include "puzzle/PuzzleBoundaries.h"

#include <engine/Math.h>

#include <string>
#include <vector>

// One piece of an authored puzzle layout.
struct PuzzPiece {
    std::string prefabId;  // unique within the puzzle; names the piece's mesh and its point entry
    engine::Vector3 position{0, 0, 0};     // home position, local to the board
    engine::Vector3 rotation{0, 0, 0};     // home rotation, Euler angles in degrees
    engine::Vector3 scale{100, 100, 100};  // before the board's puzzleScale
    int point = 1000;                      // only the shared point table's value counts
};

// The geometry and timing of one authored puzzle.
struct Puzz {
    std::string prefabId;               // the puzzle id, copied into every piece
    std::vector<PuzzPiece> puzzPieces;  // creation order
    PuzzleBoundaries boundaries;
    engine::Vector3 puzzleScale{1, 1, 1};  // board scale; multiplies the boundaries and each piece's scale
    engine::Color shellColor{1, 0.9215686f, 0.0156863f, 1};
    float popperSpeed = 4;  // seconds between two pops at the start
    float popperSpeedMin = 0.5f;
    float popperSpeedMax = 12;
    float popperSpeedIncrement = 0.15f;
};

// The authored asset of one puzzle.
struct PuzzScriptable {
    Puzz puzzle;
};
