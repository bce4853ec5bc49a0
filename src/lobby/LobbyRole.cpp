/*
 * Builds three callbacks that look up the lobby manager singleton on each call, so none holds a
 * pointer to it.
 */
#include "lobby/LobbyRole.h"

#include "lobby/LobbyManager.h"

#include <engine/Log.h>

SceneRole LobbyRole() {
    SceneRole role;
    role.approve = [](std::uint64_t clientId, const Message& payload, const std::string& refusal,
                      std::function<void(ApprovalResponse)> respond) {
        // An empty refusal means accepted. The response is sent either way, even when no manager
        // exists to queue the client.
        if (refusal.empty()) {
            if (LobbyManager* lobby = LobbyManager::Singleton())
                lobby->AddPlayerToQueue(clientId, payload.mode);
        }
        respond(ApprovalResponse{refusal.empty(), false, refusal});
    };
    role.connected = [](std::uint64_t clientId) {
        engine::log::Info("OnLobbyConnect");
        if (LobbyManager* lobby = LobbyManager::Singleton())
            lobby->EnterLobby(clientId);
    };
    role.disconnected = [](std::uint64_t clientId) {
        if (LobbyManager* lobby = LobbyManager::Singleton())
            lobby->LeaveLobby(clientId);
    };
    return role;
}
