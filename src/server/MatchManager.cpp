#include "server/MatchManager.h"

#include "core/SetupUI.h"
#include "puzzle/Puzzle.h"
#include "puzzle/ScoreManager.h"
#include "server/LevelManager.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/Shared.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/Protocol.h>

#include <algorithm>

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

void MatchManager::Start() {
    if (IsServer())
        StartRoutine(CheckMatchStatus(wait));
}

void MatchManager::OnDestroy() {
    engine::ReleaseShared(*this);
}

void MatchManager::OnAnnounceDisconnect(const std::string& message) {
    if (SetupUI* setup = world().Shared<SetupUI>())
        setup->notificationText = message;
}

engine::Task<> MatchManager::CheckMatchStatus(std::int32_t wait) {
    // A loop rather than the task awaiting itself: the same polling without a growing chain of frames.
    for (;;) {
        co_await engine::WaitMs(wait);
        LevelManager* levels = world().Shared<LevelManager>();
        if (!levels)
            continue;
        std::vector<Match*> complete;
        for (Match& match : matches) {
            if (!match.started)
                continue;
            const bool done = std::all_of(match.puzzle.begin(), match.puzzle.end(), [](Puzzle* board) {
                return !board->IsSpawned() || board->allPiecesInPosition.Value();
            });
            if (done)
                complete.push_back(&match);
        }
        for (Match* match : complete) {
            match->started = false;
            for (Puzzle* board : match->puzzle)
                board->isActivated = false;
            levels->NextLevel(*match);
        }
    }
}

engine::Task<> MatchManager::DisconnectFromMatch(std::uint64_t clientId) {
    LevelManager* levels = world().Shared<LevelManager>();
    if (!levels)
        co_return;
    const PooledObject* first = nullptr;
    for (PooledObject* r : levels->pooledObjects().ByClientOrOwner(clientId)) {
        if (r->clientId == clientId) {
            first = r;
            break;
        }
    }
    if (!first)
        co_return;
    const std::string matchId = first->matchId;
    // The leaving player's seat: its board and pieces carry the root object's id as their owner.
    const std::uint64_t seat = first->type == PoolObjectTypes::Player ? first->ownerId : 0;

    if (matchId.empty()) {
        // A queued player leaves the queue at once, before matchmaking can seat the absent client.
        net::NetworkObject* root = first->networkObject;
        {
            std::lock_guard lock(pooledObjectLock);
            levels->RemovePooledObject(clientId);
        }
        if (root && root->IsSpawned()) {
            try {
                root->Despawn(true);
            } catch (const net::NetworkError& e) {
                engine::log::Warn("DisconnectFromMatch: {}", e.what());
            }
        }
        co_return;
    }
    auto leave = DisconnectFromMatch(matchId, clientId);
    co_await leave;

    levels = world().Shared<LevelManager>();
    Match* match = levels ? levels->FindMatch(matchId) : nullptr;
    if (!match)
        co_return;
    auto leaverOwns = [&](std::uint64_t owner) { return owner == clientId || (seat && owner == seat); };
    std::erase_if(match->players, [&](const MatchClient& c) { return c.clientId == clientId; });
    std::erase_if(match->puzzle,
                  [&](Puzzle* b) { return b->puzzle.empty() || leaverOwns(b->puzzleOwnerId.Value()); });
    std::erase_if(match->puzzlePieces, [&](const MatchPuzzlePiece& p) { return leaverOwns(p.ownerId); });

    if (!levels->GetPooledObjects(PoolObjectTypes::Player, matchId).empty())
        co_return;
    auto dissolve = DisconnectFromMatch(matchId, 0);
    co_await dissolve;
    levels = world().Shared<LevelManager>();
    if (levels)
        levels->formedMatches.remove_if([&](const Match& m) { return m.matchId == matchId; });
    matches.remove_if([&](const Match& m) { return m.matchId == matchId; });
    if (ScoreManager* scores = world().Shared<ScoreManager>())
        scores->RemoveScoreboard(matchId);
}

engine::Task<> MatchManager::DisconnectFromMatch(std::string matchId, std::uint64_t clientId) {
    LevelManager* levels = world().Shared<LevelManager>();
    if (!levels)
        co_return;
    std::vector<std::uint64_t> seats;  // root object ids of the leaving client's players
    for (PooledObject* r : levels->pooledObjects().InMatch(matchId)) {
        if (clientId != 0 && r->type == PoolObjectTypes::Player && r->clientId == clientId)
            seats.push_back(r->ownerId);
    }
    auto selected = [&](const PooledObject& r) {
        return clientId == 0 || r.clientId == clientId || r.ownerId == clientId ||
               std::find(seats.begin(), seats.end(), r.ownerId) != seats.end();
    };
    std::vector<PooledObject*> records;
    for (PooledObject* r : levels->pooledObjects().InMatch(matchId)) {
        if (selected(*r))
            records.push_back(r);
    }
    // Despawning an object can drop other records with it, and the notice waits: a record is used only
    // while the registry still holds it.
    auto stillListed = [&](PooledObject* r) {
        const auto now = levels->pooledObjects().InMatch(matchId);
        return std::find(now.begin(), now.end(), r) != now.end();
    };
    for (PooledObject* record : records) {
        if (!stillListed(record) || !record->networkObject)
            continue;
        net::NetworkObject* object = record->networkObject;
        if (object->IsSpawned()) {
            if (record->type == PoolObjectTypes::Player || record->type == PoolObjectTypes::Agent) {
                const std::uint64_t owner = record->ownerId;
                std::erase_if(levels->puzzles, [&](const Puzzles& p) { return p.ownerId == owner; });
            }
            if (record->type == PoolObjectTypes::Player) {
                const std::uint64_t client = record->clientId;
                engine::log::Info("Disconnect {}", client);
                try {
                    AnnounceDisconnectClientRpc.Send({client}, kOpponentLeft);
                } catch (const net::NetworkError& e) {
                    engine::log::Warn("AnnounceDisconnectClientRpc: {}", e.what());
                }
                co_await engine::WaitMs(kDisconnectNoticeMs);
                levels = world().Shared<LevelManager>();
                if (!levels)
                    co_return;
                net::NetworkManager* manager = networkManager();
                if (manager && client != net::kServerClientId && manager->IsClientConnected(client))
                    levels->DisconnectClient(client);
                if (!stillListed(record))
                    continue;
                object = record->networkObject;
            }
            if (object && object->IsSpawned()) {
                try {
                    object->Despawn(true);
                } catch (const net::NetworkError& e) {
                    engine::log::Warn("DisconnectFromMatch: {}", e.what());
                }
            }
        }
        if (!stillListed(record))
            continue;
        std::lock_guard lock(pooledObjectLock);
        levels->RemovePooledObject(record);
    }
    if (clientId != 0) {
        std::lock_guard lock(pooledObjectLock);
        levels->RemovePooledObject(clientId);
        for (std::uint64_t seat : seats)
            levels->RemovePooledObject(seat);
    }
}
