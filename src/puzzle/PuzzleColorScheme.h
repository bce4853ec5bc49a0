#pragma once
// A room colour and a puzzle colour that go together.

#include <engine/Math.h>

namespace Korvel {

struct PuzzleColorScheme {
    engine::Color roomColor;
    engine::Color puzzleColor;
};

}  // namespace Korvel
