#pragma once
// What a match plays: the document the back-end answers a configuration request with. Member names are
// the document's keys.

#include "puzzle/AnimationType.h"
#include "puzzle/PuzzleAudioInformation.h"
#include "puzzle/SceneInformation.h"

#include <optional>
#include <string>
#include <vector>

struct PuzzleConfiguration {
    bool randomizeColor = false;
    bool animateMaterial = false;
    bool enableAvatar = false;
    AnimationType animationType = AnimationType::INHERIT;
    std::vector<SceneInformation> sceneInformation;  // play order; the match's scene index indexes it
    std::optional<PuzzleAudioInformation> audioConfiguration;
    float speed = 0.025f;
    int textureCount = 0;
    std::string texturePath;
    bool usePuzzleCamera = true;
    bool useHighlight = false;  // a taken piece switches to the board's highlight material
};
