#pragma once
// The rectangle in which a held piece may move, in board-local units before the board's scale.

struct PuzzleBoundaries {
    float minX = -12.5f;
    float maxX = 12.5f;
    float minY = -16.6f;
    float maxY = 13.6f;
};
