/*
 * Keeps a process's view of its matches: the registry of pooled objects and the list of boards,
 * with lookups by match, owner and client. Boards come in through RegisterBoard and are found
 * through an index by owner, rebuilt on the next lookup after the list has changed;
 * UnregisterBoard clears the pointers to a board from the lists that hold it. On a dedicated
 * server it also opens a match's objects to its players. When a match ends, its boards are reduced
 * to digest lines for the log.
 */
#include "server/LevelManager.h"

#include "core/SetupUI.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzlePiece.h"
#include "server/BoardDigest.h"
#include "server/MatchManager.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>
#include <map>

namespace {
ObjectId IdOf(const net::NetworkObject& o) {
    return ObjectId{o.NetworkObjectId()};
}
}  // namespace

LevelManager::LevelManager() : registry_(IdOf) {}
LevelManager::~LevelManager() = default;

LevelManager* LevelManager::SharedInstance() {
    return engine::World::Current().Shared<LevelManager>();
}

void LevelManager::Awake() {
    // One object is registered under three types, so that callers can ask for the narrower
    // interface they need. OnDestroy has to clear the same three.
    world().SetShared(this);
    world().SetShared<MatchContext>(this);
    world().SetShared<LevelEpisodes>(this);
    Korvel::GameManager::gameState() = gameState;
    trainingMode = Korvel::GameManager::trainingMode();
    if (SetupUI* setup = world().Shared<SetupUI>()) {
        mode = setup->mode;
        serverPvP = setup->serverPvP();
    }
    // Piece training names its piece among those of a 48-piece layout: its boards are not split by
    // seats, or most targets would not be on the board dealt.
    if (trainingMode == Korvel::GameManager::TrainingMode::PUZZLEPIECE)
        serverPvP = static_cast<std::int32_t>(Korvel::GameManager::PuzzlePieceCount::ONE_PLAYER);
}

void LevelManager::OnEnable() {
    sceneSubscription_ = world().scenes().sceneLoaded.Subscribe([this](engine::Scene& scene) {
        // The menu music comes with the audio manager; the event lets it (and tests) hear the load.
        sceneLoaded.Invoke(scene.name());
    });
}

void LevelManager::OnDisable() {
    sceneSubscription_.Reset();
}

void LevelManager::OnDestroy() {
    world().ClearShared(this);
    world().ClearShared<MatchContext>(this);
    world().ClearShared<LevelEpisodes>(this);
}

PooledObject* LevelManager::AddPooledObject(PooledObject record) {
    return registry_.Add(std::move(record));
}

void LevelManager::RemovePooledObject(const PooledObject* record) {
    registry_.Remove(record);
}

void LevelManager::RemovePooledObject(ClientId clientId) {
    registry_.RemoveClient(clientId);
}

// Despawns first, since the record supplies the network object, then drops the record even if the
// despawn threw. Player objects stay spawned and lose only their record; a process that is not the
// server also removes just the record.
void LevelManager::RemoveNetworkObject(PooledObject* record) {
    if (!record)
        return;
    if (IsServer() && record->type != PoolObjectTypes::Player && record->networkObject &&
        record->networkObject->IsSpawned()) {
        try {
            record->networkObject->Despawn(true);
        } catch (const net::NetworkError& e) {
            engine::log::Warn("RemoveNetworkObject: {}", e.what());
        }
    }
    RemovePooledObject(record);
}

void LevelManager::SpawnedPooledObject(ObjectId spawnedId, bool spawned) {
    registry_.SetSpawned(spawnedId, spawned);
}

std::vector<PooledObject*> LevelManager::GetPooledObjects(PoolObjectTypes type,
                                                          const std::string& matchId) const {
    return registry_.Get(type, matchId);
}

PooledObject* LevelManager::GetPooledObject(PoolObjectTypes type, const std::string& matchId,
                                            ClientId clientId) const {
    return registry_.Get(type, matchId, clientId);
}

// The client ids to address for a match, taken from its player and agent records. Duplicates are
// not filtered: a client with two such records is listed twice.
std::vector<std::uint64_t> LevelManager::GetClientRpcParams(const std::string& matchId) const {
    std::vector<std::uint64_t> ids;
    for (PooledObject* r : registry_.InMatch(matchId)) {
        if (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent)
            ids.push_back(r->clientId.value());
    }
    return ids;
}

void LevelManager::IndexPuzzles() {
    // The count is checked beside the generation because GetPuzzle appends to `puzzles` without
    // calling BoardEntriesChanged: growth from 4 to 5 entries is enough to rebuild the index.
    if (indexedGeneration_ == boardsGeneration_ && indexedCount_ == puzzles.size())
        return;
    puzzlesByOwner_.clear();
    // Stores positions, not pointers, which a growing `puzzles` would invalidate. Going through
    // the list in order keeps each owner's entries in list order, so the earliest match wins.
    for (std::size_t i = 0; i < puzzles.size(); ++i)
        puzzlesByOwner_[puzzles[i].ownerId].push_back(i);
    indexedGeneration_ = boardsGeneration_;
    indexedCount_ = puzzles.size();
}

Puzzle* LevelManager::GetPuzzle(const std::string& matchId, ObjectId ownerId,
                                const net::FixedString32& puzzlePrefabId) {
    // By the owner id first: it is an integer and (a root's object id) tells boards apart on its own, so
    // the match id texts are compared only for the owner's entries, in the order of the list.
    IndexPuzzles();
    auto mine = puzzlesByOwner_.find(ownerId);
    if (mine == puzzlesByOwner_.end())
        return nullptr;
    for (std::size_t i : mine->second) {
        Puzzles& entry = puzzles[i];
        if (entry.puzzle && entry.matchId == matchId &&
            entry.puzzle->puzzlePrefabId.Value() == puzzlePrefabId)
            return entry.puzzle;
    }
    return nullptr;
}

Puzzle* LevelManager::GetPuzzle(const net::FixedString64& matchId, ObjectId ownerId) {
    IndexPuzzles();
    if (auto mine = puzzlesByOwner_.find(ownerId); mine != puzzlesByOwner_.end()) {
        const std::string_view id = matchId.view();
        for (std::size_t i : mine->second) {
            Puzzles& entry = puzzles[i];
            if (entry.puzzle && entry.matchId == id)
                return entry.puzzle;
        }
    }
    // Not listed yet: falls back to the registered boards, compared by their replicated owner and
    // match ids. A hit is added to `puzzles`, so the next call finds it through the index.
    for (Puzzle* board : boards_) {
        if (board->puzzleOwnerId.Value() == ownerId.value() && board->matchId.Value() == matchId) {
            puzzles.push_back({ownerId, matchId.str(), board});
            return board;
        }
    }
    return nullptr;
}

Match* LevelManager::RunningMatch(const std::string& matchId) {
    MatchManager* matches = world().Shared<MatchManager>();
    return matches ? matches->GetMatch(matchId) : nullptr;
}

// Registering a board twice keeps one pointer, but the entries are reported as changed either way.
void LevelManager::RegisterBoard(Puzzle& board) {
    if (std::find(boards_.begin(), boards_.end(), &board) == boards_.end())
        boards_.push_back(&board);
    BoardEntriesChanged();
}

void LevelManager::UnregisterBoard(Puzzle& board) {
    std::erase(boards_, &board);
    std::erase_if(puzzles, [&](const Puzzles& p) { return p.puzzle == &board; });
    // The erase shifts the positions held by the index, and the count alone may not show it: one
    // entry removed and another added before the next lookup leave the size equal.
    BoardEntriesChanged();
    // A match's board list never holds a board that is gone.
    for (Match& m : formedMatches)
        std::erase(m.puzzle, &board);
    // Board pointers sit in two sets of matches, those forming here and those of the match
    // manager, so both are swept.
    if (MatchManager* matches = world().Shared<MatchManager>()) {
        for (Match& m : matches->matches)
            std::erase(m.puzzle, &board);
    }
}

void LevelManager::EnableMatchVisibility(const std::string& matchId) {
    net::NetworkManager* manager = networkManager();
    // Only a dedicated server goes on; a host is turned away like a client.
    if (!manager || !manager->IsServer() || manager->IsHost())
        return;
    const auto players = GetPooledObjects(PoolObjectTypes::Player, matchId);
    const auto inMatch = registry_.InMatch(matchId);
    for (PooledObject* player : players) {
        const std::uint64_t client = player->clientId.value();
        if (!manager->IsClientConnected(client))
            continue;
        for (PooledObject* record : inMatch) {
            net::NetworkObject* o = record->networkObject;
            // Objects the client already sees are skipped, so the call can be repeated when a
            // match gains objects.
            if (!o || !o->IsSpawned() || o->IsNetworkVisibleTo(client))
                continue;
            // Caught per object, so that one failure does not keep the rest of the match from this
            // client.
            try {
                o->NetworkShow(client);
            } catch (const net::NetworkError& e) {
                engine::log::Warn("EnableMatchVisibility: {}", e.what());
            }
        }
        // Sent to this client alone, after its objects, and also when there was nothing new to
        // show.
        try {
            SetLevelSettingsClientRpc.Send({client}, mode, serverPvP);
        } catch (const net::NetworkError& e) {
            engine::log::Warn("SetLevelSettingsClientRpc: {}", e.what());
        }
    }
}

std::vector<std::string> LevelManager::BoardDigestLines(const std::string& matchId) {
    net::NetworkManager* manager = networkManager();
    if (!manager)
        return {};
    const bool server = manager->IsServer();
    // The server finds the match's objects in its registry; a client walks the few objects it was shown.
    std::vector<net::NetworkObject*> objects;
    if (server) {
        for (PoolObjectTypes type : {PoolObjectTypes::Puzzle, PoolObjectTypes::PuzzlePiece}) {
            for (PooledObject* r : GetPooledObjects(type, matchId)) {
                if (r->networkObject && r->networkObject->IsSpawned())
                    objects.push_back(r->networkObject);
            }
        }
    } else {
        objects = manager->SpawnedObjects();
    }
    // Ordered by owner id, so that each process lists the boards of a match in the same order and
    // the logs can be compared line by line.
    std::map<std::uint64_t, std::vector<BoardDigestPiece>> boards;
    for (net::NetworkObject* o : objects) {
        if (Puzzle* board = o->gameObject().GetComponent<Puzzle>()) {
            // The bare lookup creates the entry, so a board without pieces still gets its line,
            // with 0 pieces. Pieces may come before their board in the walk, as either one creates
            // it.
            if (board->matchId.Value().str() == matchId)
                boards[board->owner().value()];
        } else if (PuzzlePiece* piece = o->gameObject().GetComponent<PuzzlePiece>()) {
            if (piece->matchId.Value().str() != matchId)
                continue;
            boards[piece->owner().value()].push_back(
                {piece->prefabId.Value().str(), o->NetworkObjectId(), piece->inPosition.Value()});
        }
        // Flushes the pending changes of the objects just read, so that the clients can reach the
        // same flags for their own digests.
        if (server)
            manager->FlushChanges(*o);
    }
    std::vector<std::string> lines;
    for (const auto& [owner, pieces] : boards)
        lines.push_back(BoardDigestLine(matchId, ObjectId{owner}, pieces));
    return lines;
}

// Clients only. The lines are plain text, so they keep the state of this moment even if the boards
// are gone by the time they are used. A second call replaces the lines of the first.
void LevelManager::TakeBoardDigests(const std::string& matchId) {
    net::NetworkManager* manager = networkManager();
    if (manager && !manager->IsServer())
        pendingDigests_ = BoardDigestLines(matchId);
}

// Takes the lines by value, logs them, and only then moves them into lastBoardDigests, as the move
// empties the list.
void LevelManager::LogBoardDigests(std::vector<std::string> lines) {
    for (const std::string& line : lines)
        engine::log::Info("{}", line);
    lastBoardDigests = std::move(lines);
}

// A count of what the server still holds, for comparing one moment with another; `when` labels the
// line. Without a network or match manager the counts that depend on it read 0.
void LevelManager::LogHoldings(const std::string& when) {
    net::NetworkManager* manager = networkManager();
    std::size_t listed = 0;
    if (MatchManager* matches = world().Shared<MatchManager>())
        listed = matches->matches.size();
    engine::log::Info("Server holdings {}: {} spawned objects, {} records, {} matches, {} forming", when,
                      manager ? manager->SpawnedObjectCount() : 0, registry_.size(), listed,
                      formedMatches.size());
}
