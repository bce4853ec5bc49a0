#pragma once
// The geometry and timing of one authored puzzle.

#include "puzzle/PuzzPiece.h"
#include "puzzle/PuzzleBoundaries.h"

#include <engine/Math.h>

#include <string>
#include <vector>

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
