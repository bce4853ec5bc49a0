/*
 * Writes the score text only while a shared ScoreManager has displayScore set; otherwise the old
 * text stays.
 */
#include "puzzle/GameViewer.h"

#include "puzzle/ScoreFormat.h"
#include "puzzle/ScoreManager.h"

#include <engine/World.h>

void GameViewer::SetScore(std::int32_t value) {
    ScoreManager* scores = world().Shared<ScoreManager>();
    if (scores && scores->displayScore)
        score = puzzle::FormatScore(value);
}
