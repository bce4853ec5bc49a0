/*
 * Supplies the callbacks through which a game scene deals with its players. On a game server,
 * approval first writes a player record and then spawns the player object; the connected callback
 * joins the two by client id and starts matchmaking, and the disconnected one hands the client to
 * the match manager. In a local scene the player object is expected to exist at load, so its
 * record is written complete in one step. What they share is the level manager's registry of
 * pooled objects.
 */
#include "server/GameSceneRoles.h"

#include "core/ObjectPool.h"
#include "core/SetupUI.h"
#include "puzzle/PoolTemplates.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>

namespace server {

namespace {

void AdmitToGameServer(std::uint64_t clientId, const Message& payload) {
    LevelManager* levels = LevelManager::SharedInstance();
    if (!levels) {
        engine::log::Error("ApprovalCheck: no level manager in the Server scene");
        return;
    }
    // Nothing of a running match may be visible to a newcomer. Only what the client observes can be: the
    // walk costs what it sees, not every record of the server.
    auto* manager = net::NetworkManager::Of(engine::World::Current());
    const auto seen = manager ? manager->ObjectsObservedBy(clientId) : std::vector<net::NetworkObject*>{};
    const PooledObjectRegistry& registry = levels->pooledObjects();
    for (net::NetworkObject* o : seen) {
        // An observed object is hidden only if the registry has a record that points at this very
        // object; others, such as those without a record, are passed over.
        const PooledObject* record = registry.ByObjectId(ObjectId{o->NetworkObjectId()});
        if (!record || record->networkObject != o)
            continue;
        // One object that cannot be hidden must not stop the admission, so the loop goes on with
        // the next.
        try {
            o->NetworkHide(clientId);
        } catch (const net::NetworkError&) {
        }
    }
    // Network object and owner id stay unset here, since the player object is spawned only after
    // the approval; CompleteRecord fills them in.
    PooledObject record;
    record.prefabId = std::string(pooled::kPlayersTemplate);
    record.clientId = ClientId{clientId};
    record.type = PoolObjectTypes::Player;
    record.address = payload.address;
    levels->AddPooledObject(record);
}

void SpawnHiddenPlayer(std::uint64_t clientId) {
    ObjectPool* pool = ObjectPool::Singleton();
    net::NetworkObject* player =
        pool ? pool->GetNetworkObject(std::string(pooled::kPlayersTemplate)) : nullptr;
    if (!player) {
        engine::log::Error("ApprovalCheck: no player object for client {}", clientId);
        return;
    }
    // Has to be in place before the spawn, so that no client is shown the object then.
    // LevelManager::EnableMatchVisibility later shows it to the players of its match.
    player->CheckObjectVisibility = [](std::uint64_t) { return false; };
    try {
        player->SpawnAsPlayerObject(clientId, false);
    } catch (const net::NetworkError& e) {
        engine::log::Error("ApprovalCheck: player object of client {} not spawned: {}", clientId, e.what());
        // Taken from the pool but never spawned, the object would otherwise stay behind in the
        // world without a use.
        engine::World::Current().Destroy(player->gameObject());
    }
}

// The record of an admitted client gets its player object once the connection is up.
void CompleteRecord(std::uint64_t clientId) {
    LevelManager* levels = LevelManager::SharedInstance();
    auto* manager = net::NetworkManager::Of(engine::World::Current());
    if (!levels || !manager)
        return;
    const auto seats = levels->pooledObjects().SeatsOf(ClientId{clientId});
    // With several records for one client, the last in the list is completed; with none,
    // matchmaking is not started.
    PooledObject* record = seats.empty() ? nullptr : seats.back();
    if (!record)
        return;
    try {
        net::NetworkObject* player = manager->GetPlayerObject(clientId);
        // Goes through Update instead of writing the fields directly, because the registry also
        // finds records by object id. A missing player object leaves the owner id at 0.
        levels->pooledObjects().Update(record, [&](PooledObject& r) {
            r.networkObject = player;
            r.ownerId = ObjectId{player ? player->NetworkObjectId() : 0};
        });
    } catch (const net::NetworkError& e) {
        engine::log::Warn("onClientConnected: {}", e.what());
        return;
    }
    // Comes last, so that matchmaking sees the record with its player object already filled in.
    levels->DetectMatchMaking(false);
}

void LetGo(std::uint64_t clientId) {
    engine::log::Info("{} has disconnected", clientId);
    if (SetupUI* setup = SetupUI::Singleton()) {
        setup->ReportDisconnect(clientId);
        std::erase_if(setup->queuePositions, [&](const QueuePosition& q) { return q.clientId == clientId; });
    }
    // Runs as a routine of the match manager, so this callback returns without waiting for the
    // cleanup to finish.
    if (MatchManager* matches = MatchManager::SharedInstance())
        matches->StartRoutine(matches->DisconnectFromMatch(ClientId{clientId}));
}

void SeatLocalPlayer() {
    LevelManager* levels = LevelManager::SharedInstance();
    auto* manager = net::NetworkManager::Of(engine::World::Current());
    if (!levels || !manager)
        return;
    net::NetworkObject* player = manager->LocalPlayerObject();
    if (!player) {
        engine::log::Warn("SceneDetection: no local player object to seat");
        return;
    }
    PooledObject record;
    record.ownerId = ObjectId{player->NetworkObjectId()};
    record.prefabId = std::string(pooled::kPlayersTemplate);
    record.networkObject = player;
    record.clientId = ClientId{player->OwnerClientId()};
    record.type = PoolObjectTypes::Player;
    levels->AddPooledObject(record);
    levels->DetectMatchMaking(false);
}

}  // namespace

SceneRole GameServerRole() {
    SceneRole role;
    role.approve = [](std::uint64_t clientId, const Message& payload, const std::string& refusal,
                      std::function<void(ApprovalResponse)> respond) {
        // A refusal decided by the caller is passed on with its reason before any record or object
        // is made.
        if (!refusal.empty()) {
            respond(ApprovalResponse{false, false, refusal});
            return;
        }
        // The record must be in the registry before the answer goes out, so that CompleteRecord
        // finds it however soon the connection follows.
        AdmitToGameServer(clientId, payload);
        respond(ApprovalResponse{true, false, {}});
        SpawnHiddenPlayer(clientId);
    };
    role.connected = CompleteRecord;
    role.disconnected = LetGo;
    return role;
}

SceneRole LocalGameRole() {
    SceneRole role;
    role.connected = [](std::uint64_t) { engine::log::Info("Use setup for host"); };
    role.loaded = SeatLocalPlayer;
    return role;
}

}  // namespace server
