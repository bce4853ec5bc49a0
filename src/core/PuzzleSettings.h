#pragma once
// Game-wide puzzle defaults; per World.

namespace Korvel {

class PuzzleSettings {
  public:
    // The most pieces of a board made movable or configured at fill time.
    static int& maxPuzzlePiecesToEnable();  // 48
    static float& puzzleVolume();           // 0.1, volume of puzzle sounds
};

}  // namespace Korvel
