/*
 * Keeps the puzzle defaults per World; the accessors return references into the current World's
 * state, so assigning through them changes what later readers get.
 */
#include "core/PuzzleSettings.h"

#include <engine/World.h>

namespace Korvel {
namespace {
struct PuzzleSettingsState {
    int maxPuzzlePiecesToEnable = 48;
    float puzzleVolume = 0.1f;
};
PuzzleSettingsState& State() {
    return engine::World::Current().Local<PuzzleSettingsState>();
}
}  // namespace

int& PuzzleSettings::maxPuzzlePiecesToEnable() {
    return State().maxPuzzlePiecesToEnable;
}
float& PuzzleSettings::puzzleVolume() {
    return State().puzzleVolume;
}

}  // namespace Korvel
