#include "puzzle/Puzzle.h"

#include "server/LevelManager.h"

#include <engine/World.h>

void Puzzle::Awake() {
    if (LevelManager* levels = world().Shared<LevelManager>())
        levels->RegisterBoard(*this);
}

void Puzzle::OnDestroy() {
    if (LevelManager* levels = world().Shared<LevelManager>())
        levels->UnregisterBoard(*this);
}
