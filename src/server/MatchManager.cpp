/*
 * Polls the running matches on the server and moves finished ones to the next level, and takes a
 * departed client out of his matches. A departure goes match by match: LeaveMatch has the
 * two-argument DisconnectFromMatch despawn and remove the records, then trims the match's own
 * lists, and dissolves the match when no Player record remains. DespawnOwnedObjects runs last for
 * what is left over. The level manager holds the records and is shared with other code, so the
 * coroutines look it up again after their waits, during which it may have gone.
 */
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
    if (!IsServer())
        return;
    StartRoutine(CheckMatchStatus(wait));
    if (LevelManager* levels = world().Shared<LevelManager>())
        levels->LogHoldings("at start");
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
        // Finished matches are gathered first and ended afterwards, so NextLevel never runs inside
        // the loop over matches. The pointers stay good because a list does not move its elements.
        std::vector<Match*> complete;
        for (Match& match : matches) {
            if (!match.started)
                continue;
            // A board that is not spawned counts as done, so it cannot hold the match up. With
            // boards A complete, B unspawned and C unfinished, the match goes on until C is
            // complete. An empty board list also counts as done.
            const bool done = std::all_of(match.puzzle.begin(), match.puzzle.end(), [](Puzzle* board) {
                return !board->IsSpawned() || board->allPiecesInPosition.Value();
            });
            if (done)
                complete.push_back(&match);
        }
        for (Match* match : complete) {
            // Cleared before NextLevel, so that the next poll does not end the same level a second
            // time.
            match->started = false;
            for (Puzzle* board : match->puzzle)
                board->isActivated = false;
            levels->NextLevel(*match);
        }
    }
}

namespace {

bool Among(const std::vector<ObjectId>& seats, ObjectId owner) {
    return std::find(seats.begin(), seats.end(), owner) != seats.end();
}

}  // namespace

engine::Task<> MatchManager::DisconnectFromMatch(ClientId clientId) {
    LevelManager* levels = world().Shared<LevelManager>();
    if (!levels)
        co_return;
    // Everything of the leaver is found through his seats: the Player records whose client id is his.
    const auto seats = levels->pooledObjects().SeatsOf(clientId);
    // The ids are copied out before anything is removed, because the seats point at records that
    // the clean-up below deletes. Each match is listed once: seats in "a", "a" and "" give "a" and
    // "".
    std::vector<std::string> matchIds;
    for (const PooledObject* seat : seats) {
        if (std::find(matchIds.begin(), matchIds.end(), seat->matchId) == matchIds.end())
            matchIds.push_back(seat->matchId);
    }
    for (const std::string& matchId : matchIds) {
        if (matchId.empty()) {
            // A queued player leaves the queue at once, before matchmaking can seat the absent client.
            std::lock_guard lock(pooledObjectLock);
            levels->RemovePooledObject(clientId);
            continue;
        }
        auto leave = LeaveMatch(matchId, clientId);
        co_await leave;
        // The wait may have outlived the level manager, so the earlier pointer is not used again.
        levels = world().Shared<LevelManager>();
        if (!levels)
            co_return;
    }
    // Comes after the matches, so that it meets only objects that the record clean-up did not
    // despawn.
    DespawnOwnedObjects(clientId);
    if (LevelManager* left = world().Shared<LevelManager>())
        left->LogHoldings("after client " + std::to_string(clientId.value()) + " left");
}

// The match id is taken by value: the coroutine's frame then owns it, and it stays valid across
// the waits even if the caller's string goes away.
engine::Task<> MatchManager::LeaveMatch(std::string matchId, ClientId clientId) {
    LevelManager* levels = world().Shared<LevelManager>();
    // Noted before the clean-up, which removes the very Player records that tell which owner ids
    // were the leaver's. The lists trimmed below are matched against these ids.
    std::vector<ObjectId> seats;
    for (const PooledObject* seat : levels->pooledObjects().SeatsOf(clientId)) {
        if (seat->matchId == matchId)
            seats.push_back(seat->ownerId);
    }
    auto leave = DisconnectFromMatch(matchId, clientId);
    co_await leave;

    // Both the manager and the match are looked up only now, since either can disappear during the
    // wait. If the match is gone there is nothing left to trim.
    levels = world().Shared<LevelManager>();
    Match* match = levels ? levels->FindMatch(matchId) : nullptr;
    if (!match)
        co_return;
    std::erase_if(match->players, [&](const MatchClient& c) { return c.clientId == clientId; });
    std::erase_if(match->puzzle, [&](Puzzle* b) { return b->puzzle.empty() || Among(seats, b->owner()); });
    std::erase_if(match->puzzlePieces, [&](const MatchPuzzlePiece& p) { return Among(seats, p.ownerId); });
    // A player who left can no longer win: the ranking is of those who play on.
    if (ScoreManager* scores = world().Shared<ScoreManager>()) {
        if (Scoreboard* board = scores->GetScoreboard(matchId))
            std::erase_if(board->scores, [&](const Score& s) { return Among(seats, s.ownerId); });
    }

    // Only Player records keep a match alive. With one human and two agents, the human's departure
    // leaves agents alone and the match is dissolved.
    if (!levels->GetPooledObjects(PoolObjectTypes::Player, matchId).empty())
        co_return;
    // The default client id is 0, which selects every record of the match and sends no notice. The
    // match pointer from above is not used past this wait.
    auto dissolve = DisconnectFromMatch(matchId, ClientId{});
    co_await dissolve;
    levels = world().Shared<LevelManager>();
    if (levels)
        levels->formedMatches.remove_if([&](const Match& m) { return m.matchId == matchId; });
    // Done even when the level manager is gone, so this component's own list and the scoreboard do
    // not keep a dissolved match.
    matches.remove_if([&](const Match& m) { return m.matchId == matchId; });
    if (ScoreManager* scores = world().Shared<ScoreManager>())
        scores->RemoveScoreboard(matchId);
}

void MatchManager::DespawnOwnedObjects(ClientId clientId) {
    // What the client still owns outlived its records (a root whose match had ended, say): the networking
    // layer keeps a gone client's objects spawned and leaves that decision to the game.
    net::NetworkManager* manager = networkManager();
    // Client 0 is turned away here, so the host's own objects are never swept up by this path.
    if (!manager || !manager->IsServer() || !clientId)
        return;
    for (net::NetworkObject* object : manager->ObjectsOwnedBy(clientId.value())) {
        if (!object->IsSpawned())
            continue;
        try {
            object->Despawn(true);
        } catch (const net::NetworkError& e) {
            // A failed despawn is logged and the loop goes on, so one object cannot keep the
            // others spawned.
            engine::log::Warn("DisconnectFromMatch: {}", e.what());
        }
    }
}

engine::Task<> MatchManager::DisconnectFromMatch(std::string matchId, ClientId clientId) {
    LevelManager* levels = world().Shared<LevelManager>();
    if (!levels)
        co_return;
    // Client 0 stands for every record of the match; any other client for what his seats own.
    const bool everything = !clientId;
    std::vector<ObjectId> seats;
    for (const PooledObject* seat : levels->pooledObjects().SeatsOf(clientId)) {
        if (seat->matchId == matchId)
            seats.push_back(seat->ownerId);
    }
    std::vector<PooledObject*> records;
    for (PooledObject* r : levels->pooledObjects().InMatch(matchId)) {
        if (everything || Among(seats, r->ownerId))
            records.push_back(r);
    }
    // Despawning an object can drop other records with it, and the notice waits: a record is used only
    // while the registry still holds it.
    auto stillListed = [&](PooledObject* r) {
        // Asks the registry afresh on each call and compares addresses only. The record is not
        // dereferenced, so the test also works for a pointer whose record has been removed.
        const auto now = levels->pooledObjects().InMatch(matchId);
        return std::find(now.begin(), now.end(), r) != now.end();
    };
    // Sent before any record is removed, while the match's Player records can still name the
    // recipients. When the whole match is dissolved nobody is told.
    if (!everything)
        AnnounceToOthers(*levels, matchId, seats);
    for (PooledObject* record : records) {
        if (!stillListed(record) || !record->networkObject)
            continue;
        net::NetworkObject* object = record->networkObject;
        if (object->IsSpawned()) {
            if (record->type == PoolObjectTypes::Player || record->type == PoolObjectTypes::Agent) {
                const ObjectId owner = record->ownerId;
                // The board entries of a seat go with it, for agents as well as humans. They are
                // erased directly from the manager's list, hence the call that reports the change.
                std::erase_if(levels->puzzles, [&](const Puzzles& p) { return p.ownerId == owner; });
                levels->BoardEntriesChanged();
            }
            if (record->type == PoolObjectTypes::Player) {
                const ClientId client = record->clientId;
                engine::log::Info("Disconnect {}", client.value());
                net::NetworkManager* manager = networkManager();
                if (manager && client.value() != net::kServerClientId &&
                    manager->IsClientConnected(client.value())) {
                    // Still connected (the leaver is normally gone already): give it time to show why.
                    co_await engine::WaitMs(kDisconnectNoticeMs);
                    // Whatever was read before the wait may be stale after it: the manager, the
                    // connection and the record are all checked again. The client may have dropped
                    // by himself in the meantime, and then there is no one to disconnect.
                    levels = world().Shared<LevelManager>();
                    if (!levels)
                        co_return;
                    manager = networkManager();
                    if (manager && manager->IsClientConnected(client.value()))
                        levels->DisconnectClient(client.value());
                    // The record may have been removed during the wait or the disconnect. If it
                    // survived, its object is read again, since the old pointer may no longer be
                    // the current one.
                    if (!stillListed(record))
                        continue;
                    object = record->networkObject;
                }
            }
            if (object && object->IsSpawned()) {
                try {
                    object->Despawn(true);
                } catch (const net::NetworkError& e) {
                    engine::log::Warn("DisconnectFromMatch: {}", e.what());
                }
            }
        }
        // The despawn may already have removed this record, and removing it again would mean using
        // a dead pointer.
        if (!stillListed(record))
            continue;
        // Taken only here, after the last wait of the pass. A lock held across a co_await would
        // stay held while the coroutine is suspended, and a mutex must be released by the thread
        // that locked it.
        std::lock_guard lock(pooledObjectLock);
        levels->RemovePooledObject(record);
    }
    // Picks up what the loop passed over: the seats' records without a network object, and any
    // added during a wait. InMatch returns its own vector, so removing records does not disturb
    // this loop.
    if (!everything) {
        std::lock_guard lock(pooledObjectLock);
        for (PooledObject* r : levels->pooledObjects().InMatch(matchId)) {
            if (Among(seats, r->ownerId))
                levels->RemovePooledObject(r);
        }
    }
}

void MatchManager::AnnounceToOthers(LevelManager& levels, const std::string& matchId,
                                    const std::vector<ObjectId>& leavingSeats) {
    std::vector<std::uint64_t> others;
    net::NetworkManager* manager = networkManager();
    for (const PooledObject* p : levels.GetPooledObjects(PoolObjectTypes::Player, matchId)) {
        if (Among(leavingSeats, p->ownerId))
            continue;
        // The server's own client needs no connection check; the others must still be connected.
        // With the host, 5 and 7 seated, 7 leaving and 5 already gone, only the host is told.
        if (p->clientId.value() == net::kServerClientId ||
            (manager && manager->IsClientConnected(p->clientId.value())))
            others.push_back(p->clientId.value());
    }
    if (others.empty())
        return;
    try {
        AnnounceDisconnectClientRpc.Send(others, kOpponentLeft);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("AnnounceDisconnectClientRpc: {}", e.what());
    }
}
