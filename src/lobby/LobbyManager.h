#pragma once
// The lobby's queue of clients by mode. For now it records the requests it is given; the queue, the
// game-server processes and the hand-over of ports come with the lobby service.

#include "core/GameManager.h"

#include <engine/Component.h>

#include <cstdint>
#include <vector>

class LobbyManager : public engine::Component {
  public:
    struct QueueRequest {
        std::uint64_t clientId;
        Korvel::GameManager::Mode mode;
    };

    static LobbyManager* Singleton();

    void AddPlayerToQueue(std::uint64_t clientId, Korvel::GameManager::Mode mode) {
        queueRequests.push_back({clientId, mode});
    }
    void EnterLobby(std::uint64_t clientId) { entered.push_back(clientId); }

    // The id this client had on the lobby server, reported to the game server it is sent to.
    std::uint64_t serverClientId = 0;
    std::vector<QueueRequest> queueRequests;
    std::vector<std::uint64_t> entered;

    void Awake() override;
    void OnDestroy() override;
};
