#pragma once
// One player's score in a match: the current puzzle's and the total of the finished puzzles.

#include <cstdint>

struct Score {
    std::uint64_t ownerId = 0;
    std::int32_t totalScore = 0;  // kept by level progression
    std::int32_t score = 0;
};
