/*
 * Keeps the scoreboards of running matches in a list owned by the component that claims the shared
 * slot in Awake. InitScoreboard builds a board from the match's pooled players and agents, so they
 * have to be in the pool before it runs. The lookups return pointers into the list, valid until
 * that board is removed.
 */
#include "puzzle/ScoreManager.h"

#include "core/GameModes.h"
#include "puzzle/Match.h"
#include "puzzle/MatchContext.h"

#include <engine/Shared.h>
#include <engine/World.h>

Scoreboard::Scoreboard() : matchId(NewGuid()) {}

ScoreManager* ScoreManager::SharedInstance() {
    return engine::World::Current().Shared<ScoreManager>();
}

void ScoreManager::Awake() {
    engine::ClaimShared(*this);
}

void ScoreManager::OnDestroy() {
    engine::ReleaseShared(*this);
}

void ScoreManager::Start() {
    MatchContext* levels = MatchContext::Of(world());
    if (!levels)
        return;
    // The mode only turns the flags off; what was off before stays off.
    const Korvel::GameModeRules& rules = Korvel::RulesOf(levels->LevelMode());
    displayScore = displayScore && rules.scoreManagerDisplayScore;
    enabledScoring = enabledScoring && rules.scoreManagerEnabledScoring;
}

void ScoreManager::InitScoreboard(const Match& match) {
    Scoreboard board;
    board.matchId = match.matchId;
    // Without a MatchContext the board is still added, with no scores, so a lookup by match id
    // finds it.
    if (MatchContext* levels = MatchContext::Of(world())) {
        for (PooledObject* r : levels->pooledObjects().InMatch(match.matchId)) {
            if (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent)
                board.scores.push_back(Score{r->ownerId, 0, 0});
        }
    }
    AddScoreboard(std::move(board));
}

void ScoreManager::AddScoreboard(Scoreboard scoreboard) {
    scoreboards.push_back(std::move(scoreboard));
}

// Erases the first board with this id and stops; an unknown id changes nothing.
void ScoreManager::RemoveScoreboard(const std::string& matchId) {
    for (auto it = scoreboards.begin(); it != scoreboards.end(); ++it) {
        if (it->matchId == matchId) {
            scoreboards.erase(it);
            return;
        }
    }
}

Scoreboard* ScoreManager::GetScoreboard(const std::string& matchId) {
    for (Scoreboard& b : scoreboards) {
        if (b.matchId == matchId)
            return &b;
    }
    return nullptr;
}

// List order decides, not closeness: with highs of 40, 120 and 90, asking for 80 returns the 120
// board.
Scoreboard* ScoreManager::GetScoreboard(std::int32_t highScore) {
    for (Scoreboard& b : scoreboards) {
        if (b.highScore() >= highScore)
            return &b;
    }
    return nullptr;
}

// Stores a copy, which outlives the removal of the match's own board.
void ScoreManager::SetHighScoreboard(std::int32_t score) {
    if (highScoreboard) {
        if (Scoreboard* b = GetScoreboard(highScoreboard->highScore()))
            highScoreboard = *b;
    } else if (Scoreboard* b = GetScoreboard(score)) {
        highScoreboard = *b;
    }
}
