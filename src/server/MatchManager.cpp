#include "server/MatchManager.h"

#include <engine/Shared.h>
#include <engine/World.h>

MatchManager* MatchManager::SharedInstance() {
    return engine::World::Current().Shared<MatchManager>();
}

Match* MatchManager::GetMatch(std::string_view matchId) {
    for (Match& m : matches) {
        if (m.matchId == matchId)
            return &m;
    }
    return nullptr;
}

void MatchManager::Awake() {
    engine::ClaimShared(*this);
}

void MatchManager::OnDestroy() {
    engine::ReleaseShared(*this);
}
