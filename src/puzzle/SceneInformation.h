#pragma once
// One scene of a match: its puzzles in play order.

#include "puzzle/PuzzleInformation.h"

#include <string>
#include <vector>

struct SceneInformation {
    std::string sceneId;
    std::vector<PuzzleInformation> puzzles;
};
