#pragma once
// One player's score in a match: the current puzzle's and the total of the finished puzzles.

#include "core/Ids.h"

#include <cstdint>

struct Score {
    ObjectId ownerId;
    std::int32_t totalScore = 0;  // kept by level progression
    std::int32_t score = 0;
};
