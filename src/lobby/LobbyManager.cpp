#include "lobby/LobbyManager.h"

#include <engine/World.h>

LobbyManager* LobbyManager::Singleton() {
    return engine::World::Current().Shared<LobbyManager>();
}

void LobbyManager::Awake() {
    world().SetShared(this);
}
void LobbyManager::OnDestroy() {
    world().ClearShared(this);
}
