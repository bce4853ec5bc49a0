// Level loading and spawning: every seat of a match gets its own board of the current puzzle, carrying
// the match's whole configuration; the boards are activated once every board and piece has announced
// that it is spawned. Agents are spawned once per match, when it is formed.

#include "server/LevelManager.h"

#include "core/ObjectPool.h"
#include "core/SetupUI.h"
#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "puzzle/CompressedConfiguration.h"
#include "puzzle/PoolTemplates.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleConfiguration.h"
#include "server/MatchManager.h"

#include <engine/GameObject.h>
#include <engine/Log.h>
#include <engine/Scheduler.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>

namespace {

// Seconds before the first and between later checks that a level is spawned everywhere.
constexpr float kLevelSpawnFirstCheck = 1;
constexpr float kLevelSpawnRecheck = 0.5f;

// Board records carry the owner id of the seat they belong to, so matching on ownerId alone would
// also pick up boards. The type test keeps the per-owner LoadLevel to real seats.
bool IsSeat(const PooledObject& r) {
    return r.type == PoolObjectTypes::Player || r.type == PoolObjectTypes::Agent;
}

// The current puzzle of the match's configuration, or null when the indices point outside it.
const PuzzleInformation* CurrentPuzzle(const Match& match) {
    if (!match.puzzleConfiguration)
        return nullptr;
    const auto& scenes = match.puzzleConfiguration->sceneInformation;
    // The size is cast to int so that both comparisons are signed and a negative index is caught
    // by the first one. With 2 scenes, indices 0 and 1 pass, while -1 and 2 give null.
    if (match.currentSceneIndex < 0 || match.currentSceneIndex >= static_cast<int>(scenes.size()))
        return nullptr;
    const auto& puzzles = scenes[match.currentSceneIndex].puzzles;
    if (match.currentPuzzleIndex < 0 || match.currentPuzzleIndex >= static_cast<int>(puzzles.size()))
        return nullptr;
    // Points into the match's shared configuration, so the pointer is good only while the match
    // keeps that configuration. Callers use it at once and don't store it.
    return &puzzles[match.currentPuzzleIndex];
}

}  // namespace

void LevelManager::LoadLevel(PuzzleConfiguration p, Match& match) {
    // The configuration has to be in place before the call below, because SpawnLevel and
    // SpawnPuzzle read the current puzzle from the match.
    match.puzzleConfiguration = std::make_shared<PuzzleConfiguration>(std::move(p));
    LoadLevel(match);
}

void LevelManager::LoadLevel(Match& match) {
    // InitializeMatch can return another object than the argument, so everything after this works
    // on the listed match.
    Match& listed = InitializeMatch(match);
    SetupUI* setup = world().Shared<SetupUI>();
    // A scene without a SetupUI counts as not training. In training only agents get a board,
    // otherwise players and agents both do.
    const bool training = setup && setup->trainingMode != Korvel::GameManager::TrainingMode::DISABLED;
    // The seats are gathered before any board is spawned, because SpawnPuzzle adds board records
    // to the same registry.
    std::vector<PooledObject*> seats;
    for (PooledObject* r : registry_.InMatch(listed.matchId)) {
        if (r->type == PoolObjectTypes::Agent || (!training && r->type == PoolObjectTypes::Player))
            seats.push_back(r);
    }
    SpawnLevel(listed, seats);
}

// Loads the current puzzle for a single owner, whichever type its seat has and without looking at
// the training mode. When no seat has this owner id, no board is spawned.
void LevelManager::LoadLevel(Match& match, std::uint64_t ownerId) {
    Match& listed = InitializeMatch(match);
    std::vector<PooledObject*> seats;
    for (PooledObject* r : registry_.InMatch(listed.matchId)) {
        if (IsSeat(*r) && r->ownerId == ObjectId{ownerId})
            seats.push_back(r);
    }
    SpawnLevel(listed, seats);
}

Match& LevelManager::InitializeMatch(Match& match) {
    match.started = true;
    // The match's level is now being loaded, so a change asked for by an agent is finished and the
    // next such request counts again.
    std::erase(agentLevelChanges_, match.matchId);
    Match* listed = &match;
    if (MatchManager* matches = world().Shared<MatchManager>()) {
        // From its second level on the match is already in the list, and this look-up keeps it
        // from being added twice. Without a MatchManager the argument itself is returned.
        listed = matches->GetMatch(match.matchId);
        if (!listed) {
            // Compared by address and not by id, since only the very node the caller holds can be
            // spliced across.
            auto formed = std::find_if(formedMatches.begin(), formedMatches.end(),
                                       [&](const Match& m) { return &m == &match; });
            if (formed != formedMatches.end()) {
                // Moved node and all: the match keeps its address for everyone holding it.
                matches->matches.splice(matches->matches.end(), formedMatches, formed);
            } else {
                // A match that isn't a node of formedMatches is copied into the list, so the
                // caller must go on with the returned reference and not with its own object.
                matches->matches.push_back(match);
            }
            listed = &matches->matches.back();
        }
    }
    net::NetworkManager* manager = networkManager();
    std::vector<std::uint64_t> clients;
    for (PooledObject* r : GetPooledObjects(PoolObjectTypes::Player, match.matchId)) {
        if (manager && manager->IsClientConnected(r->clientId.value()))
            clients.push_back(r->clientId.value());
    }
    // A failed send is only logged, and the level still loads on this side.
    try {
        InitializeMatchClientRpc.Send(clients, match.matchId);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("InitializeMatchClientRpc: {}", e.what());
    }
    return *listed;
}

// The receiving side adds an entry that holds nothing but the match id. The sender lists the match
// before it sends, so a process that is both finds it here and adds no second one.
void LevelManager::OnInitializeMatch(const std::string& matchId) {
    MatchManager* matches = world().Shared<MatchManager>();
    if (!matches || matches->GetMatch(matchId))
        return;
    matches->matches.emplace_back();
    matches->matches.back().matchId = matchId;
}

void LevelManager::SpawnLevel(Match& match, const std::vector<PooledObject*>& records) {
    const PuzzleInformation* current = CurrentPuzzle(match);
    if (!current) {
        // A configuration without the puzzle the indices name has no level to play.
        engine::log::Error("SpawnLevel: match {} has no puzzle at scene {}, puzzle {}", match.matchId,
                           match.currentSceneIndex, match.currentPuzzleIndex);
        return;
    }
    // Counts only the seats that get as far as SpawnPuzzle, so the numbers have no gaps from
    // records without an object: for seats A, one without an object, and C, A gets 0 and C gets 1.
    std::int32_t counter = 0;
    for (PooledObject* record : records) {
        if (!record->networkObject)
            continue;
        SpawnPuzzle(match, *record, counter++, std::string(pooled::kBoardTemplate));
    }
    if (IsServer()) {
        // Must follow the loop above: outside a local host the boards spawn hidden from every
        // client, and this call shows the spawned objects to the match's players.
        EnableMatchVisibility(match.matchId);
        StartRoutine(CheckSpawnLevelStatus(match.matchId, kLevelSpawnFirstCheck));
    }
}

void LevelManager::SpawnPuzzle(Match& match, const PooledObject& record, std::int32_t counter,
                               const std::string& prefabId) {
    const PuzzleInformation* current = CurrentPuzzle(match);
    if (!current)
        return;
    std::string configuration;
    try {
        // Done before an object is taken from the pool, so a configuration that can't be
        // compressed leaves nothing to clean up.
        configuration = puzzle::CompressConfiguration(*match.puzzleConfiguration);
    } catch (const std::exception& e) {
        engine::log::Error("SpawnPuzzle: configuration of match {} not sent: {}", match.matchId, e.what());
        return;
    }
    ObjectPool* pool = world().Shared<ObjectPool>();
    net::NetworkObject* object = pool ? pool->GetNetworkObject(prefabId) : nullptr;
    Puzzle* board = object ? object->gameObject().GetComponent<Puzzle>() : nullptr;
    if (!board) {
        engine::log::Error("SpawnPuzzle: no board from \"{}\" for owner {}", prefabId, record.ownerId);
        if (object)
            world().Destroy(object->gameObject());
        return;
    }
    // All of these are set before the spawn, because the board's own set-up runs inside it and
    // needs them. The object comes from the template in prefabId, while puzzlePrefabId names the
    // puzzle the board is to show.
    board->configuration = net::FixedString4096(configuration);
    board->counter = counter;
    board->matchId = net::FixedString64(match.matchId);
    board->puzzlePrefabId = net::FixedString32(current->puzzlePrefabId);
    board->currentSceneIndex = match.currentSceneIndex;
    board->currentPuzzleIndex = match.currentPuzzleIndex;
    board->puzzleOwnerId = record.ownerId.value();
    match.puzzle.push_back(board);

    // Stays null for an agent's seat, which has no Player record with that owner id. It decides
    // below who owns the board.
    PooledObject* player = nullptr;
    for (PooledObject* r : GetPooledObjects(PoolObjectTypes::Player, match.matchId)) {
        if (r->ownerId == record.ownerId) {
            player = r;
            break;
        }
    }
    const bool host = IsLocalHost();
    PooledObject boardRecord;
    boardRecord.type = PoolObjectTypes::Puzzle;
    boardRecord.networkObject = object;
    boardRecord.matchId = match.matchId;
    boardRecord.ownerId = record.ownerId;
    // On a local host the board counts as spawned at once. Elsewhere it starts as false, and
    // CheckSpawnLevelStatus holds the whole level back until it is set.
    boardRecord.spawned = host;
    // Registered before the spawn, so that the record already exists when the board's set-up runs.
    AddPooledObject(boardRecord);

    try {
        if (host) {
            if (!object->IsSpawned())
                object->Spawn(true);
            return;
        }
        // No client sees the board as it spawns. SpawnLevel opens it to the match's players once
        // all boards are made.
        object->CheckObjectVisibility = [](std::uint64_t) { return false; };
        // A player's board belongs to that player's client; an agent's board is spawned without a
        // client as owner.
        if (player)
            object->SpawnWithOwnership(player->clientId.value(), false);
        else if (!object->IsSpawned())
            object->Spawn(true);
    } catch (const std::exception& e) {
        // The board's own set-up runs in the spawn; a board that cannot set itself up is left out.
        engine::log::Error("SpawnPuzzle: board of owner {} not spawned: {}", record.ownerId, e.what());
    }
}

// The id is taken by value because the routine outlives the caller's string. Checks fall at about
// 1 s, 1.5 s, 2 s and so on, so if the last piece announces itself at 1.2 s, the boards are
// activated at 1.5 s.
engine::Task<> LevelManager::CheckSpawnLevelStatus(std::string matchId, float wait) {
    co_await engine::Wait(wait);
    for (;;) {
        // Looked up again on every pass, since the match may have been removed during the wait.
        if (!FindMatch(matchId))
            co_return;
        const auto records = registry_.InMatch(matchId);
        // One unspawned board or piece holds back all boards of the match, so that its seats start
        // together.
        const bool waiting = std::any_of(records.begin(), records.end(), [](PooledObject* r) {
            return (r->type == PoolObjectTypes::Puzzle || r->type == PoolObjectTypes::PuzzlePiece) &&
                   !r->spawned;
        });
        if (!waiting) {
            for (PooledObject* r : records) {
                Puzzle* board = r->type == PoolObjectTypes::Puzzle && r->networkObject
                                    ? r->networkObject->gameObject().GetComponent<Puzzle>()
                                    : nullptr;
                if (board)
                    board->isActivated = true;
            }
            co_return;
        }
        co_await engine::Wait(kLevelSpawnRecheck);
    }
}

void LevelManager::SpawnAgent(const std::string& matchId, std::int32_t viewerId) {
    // Viewer ids count from 1: viewer 1 uses agentSettings[0]. With two settings, 0 and 3 are both
    // refused.
    const std::int32_t settingsIndex = viewerId - 1;
    if (settingsIndex < 0 || settingsIndex >= static_cast<std::int32_t>(agentSettings.size())) {
        engine::log::Error("ArgumentOutOfRangeException viewerId: {}", viewerId);
        return;
    }
    ObjectPool* pool = world().Shared<ObjectPool>();
    const std::string_view name = trainingMode != Korvel::GameManager::TrainingMode::DISABLED
                                      ? pooled::kTrainingAgentTemplate
                                      : pooled::kAgentsTemplate;
    net::NetworkObject* object = pool ? pool->GetNetworkObject(std::string(name)) : nullptr;
    if (!object) {
        engine::log::Error("SpawnAgent: no agent from \"{}\"", name);
        return;
    }
    if (auto* controller = object->gameObject().GetComponentInChildren<PuzzlerController>(true))
        controller->agentSettings = agentSettings[settingsIndex];
    object->CheckObjectVisibility = [](std::uint64_t) { return false; };
    object->Spawn(true);
    // Filled in after the spawn, because the owner id is the object's network id. The prefabId is
    // the ordinary agents template even when the training one was used, the same value
    // EnablePuzzlerViewers records.
    PooledObject record;
    record.type = PoolObjectTypes::Agent;
    record.prefabId = std::string(pooled::kAgentsTemplate);
    record.networkObject = object;
    record.ownerId = ObjectId{object->NetworkObjectId()};
    record.matchId = matchId;
    AddPooledObject(record);
    if (auto* root = object->gameObject().GetComponent<Puzzlers>())
        root->TakeSeat(matchId, static_cast<std::size_t>(viewerId));
}

void LevelManager::DespawnAgents(const std::string& matchId) {
    if (!IsServer())
        return;
    // The loop runs over a returned vector of its own, so removing records from the registry
    // inside it doesn't disturb it.
    for (PooledObject* r : GetPooledObjects(PoolObjectTypes::Agent, matchId)) {
        if (!r->networkObject)
            continue;
        if (r->networkObject->IsSpawned()) {
            try {
                r->networkObject->Despawn(true);
            } catch (const net::NetworkError& e) {
                engine::log::Warn("DespawnAgents: {}", e.what());
            }
        }
        // Also reached when the despawn failed, so the agent's record goes either way.
        RemovePooledObject(r);
    }
}

void LevelManager::EnablePuzzlers(const std::string& matchId) {
    // A local host registers the roots directly and needs no message to clients.
    if (IsLocalHost()) {
        EnablePuzzlerViewers();
        return;
    }
    net::NetworkManager* manager = networkManager();
    std::vector<std::uint64_t> clients;
    for (PooledObject* r : GetPooledObjects(PoolObjectTypes::Player, matchId)) {
        if (manager && manager->IsClientConnected(r->clientId.value()))
            clients.push_back(r->clientId.value());
    }
    try {
        EnablePuzzlerViewersClientRpc.Send(clients);
    } catch (const net::NetworkError& e) {
        engine::log::Warn("EnablePuzzlerViewersClientRpc: {}", e.what());
    }
}

// Takes no match id: each root found by tag supplies its own. Calling it again adds no duplicates,
// because AddPooledObject keeps one Player or Agent record per type, match, owner and client.
void LevelManager::EnablePuzzlerViewers() {
    auto add = [&](std::string_view tag, PoolObjectTypes type, std::string_view prefabId, bool ownClient) {
        for (engine::GameObject* o : world().FindWithTag(tag)) {
            auto* object = o->GetComponent<net::NetworkObject>();
            auto* root = o->GetComponent<Puzzlers>();
            if (!object || !root)
                continue;
            PooledObject record;
            record.type = type;
            record.matchId = root->matchId.Value().str();
            record.ownerId = ObjectId{object->NetworkObjectId()};
            record.prefabId = std::string(prefabId);
            record.networkObject = object;
            // Agents are recorded under client id 0, and only players carry the id of the client
            // that owns their root.
            record.clientId = ClientId{ownClient ? object->OwnerClientId() : 0};
            AddPooledObject(record);
        }
    };
    add(pooled::kPuzzlerTag, PoolObjectTypes::Player, pooled::kPlayersTemplate, true);
    add(pooled::kAgentsTag, PoolObjectTypes::Agent, pooled::kAgentsTemplate, false);
}
