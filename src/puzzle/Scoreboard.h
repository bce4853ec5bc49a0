#pragma once
// The scores of one match, one per player or agent.

#include "puzzle/Score.h"

#include <algorithm>
#include <string>
#include <vector>

struct Scoreboard {
    Scoreboard();

    std::string matchId;  // a fresh id until filled with the match's
    std::vector<Score> scores;

    // The largest total; 0 without scores.
    std::int32_t highScore() const {
        std::int32_t best = 0;
        for (const Score& s : scores)
            best = std::max(best, s.totalScore);
        return best;
    }
    Score* Find(ObjectId ownerId) {
        for (Score& s : scores) {
            if (s.ownerId == ownerId)
                return &s;
        }
        return nullptr;
    }
};
