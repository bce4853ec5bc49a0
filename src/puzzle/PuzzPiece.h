#pragma once
// One piece of an authored puzzle layout.

#include <engine/Math.h>

#include <string>

struct PuzzPiece {
    std::string prefabId;  // unique within the puzzle; names the piece's mesh and its point entry
    engine::Vector3 position{0, 0, 0};     // home position, local to the board
    engine::Vector3 rotation{0, 0, 0};     // home rotation, Euler angles in degrees
    engine::Vector3 scale{100, 100, 100};  // before the board's puzzleScale
    int point = 1000;                      // only the shared point table's value counts
};
