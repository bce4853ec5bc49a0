#pragma once
// Worlds with what a board needs around it, and boards set up by hand the way level spawning will: a
// match, its owners (agents on the server, or players of connected clients), one board per owner.

#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "puzzle/CompressedConfiguration.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/PuzzleTemplates.h"
#include "puzzle/ScoreManager.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"
#include "core/ObjectPool.h"

#include <player/Puzzlers.h>

#include <engine/World.h>
#include <net/NetworkObject.h>

#include "support/NetHarness.h"

#include <memory>
#include <string>
#include <vector>

namespace puzzle_test {

constexpr const char* kRootTemplate = "Root";

inline void SetUpWorld(engine::World& w) {
    auto templates = RegisterPuzzleTemplates(w);
    templates.push_back(&w.templates().Register(kRootTemplate, [](engine::GameObject& o) {
        o.AddComponent<net::NetworkObject>();
        o.AddComponent<Puzzlers>();
        o.AddComponent<PuzzlerController>();
        o.AddComponent<PuzzlePieceSelectors>();
    }));
    engine::GameObject& managers = w.CreateObject("Managers");
    managers.SetActive(false);
    auto& levels = managers.AddComponent<LevelManager>();
    managers.AddComponent<MatchManager>();
    managers.AddComponent<ScoreManager>();
    managers.AddComponent<ObjectPool>().objectsToPool = templates;
    if (auto table = puzzle::LoadPointTable(w.resourceRoot()))
        levels.puzzlePoints = std::make_shared<PuzzScriptable>(*table);
    managers.SetActive(true);
}

inline PuzzleConfiguration OnePuzzle(const std::string& id, float fill = 5) {
    PuzzleConfiguration c;
    SceneInformation scene;
    PuzzleInformation p;
    p.puzzlePrefabId = id;
    p.fillPercentage = fill;
    p.textureURL = "http://127.0.0.1:1/none.png";
    scene.puzzles.push_back(p);
    c.sceneInformation.push_back(scene);
    return c;
}

struct Owner {
    net::NetworkObject* root = nullptr;
    std::uint64_t ownerId = 0;
    std::uint64_t clientId = 0;  // 0 for an agent
    Puzzle* board = nullptr;
};

// Builds on the server World (current scope must be the server).
class MatchRig {
  public:
    MatchRig(engine::World& server, Korvel::GameManager::Mode mode) : w_(server) {
        levels().mode = mode;
        matches().matches.emplace_back();
        match_ = &matches().matches.back();
    }
    LevelManager& levels() { return *w_.Shared<LevelManager>(); }
    MatchManager& matches() { return *w_.Shared<MatchManager>(); }
    ScoreManager& scores() { return *w_.Shared<ScoreManager>(); }
    Match& match() { return *match_; }

    // clientId 0 seats an agent.
    Owner& Seat(std::uint64_t clientId = 0, float agentSpeed = 10) {
        Owner o;
        o.root = w_.Shared<ObjectPool>()->GetNetworkObject(kRootTemplate);
        o.root->gameObject().GetComponent<Puzzlers>()->TakeSeat(match_->matchId, owners_.size());
        auto* controller = o.root->gameObject().GetComponent<PuzzlerController>();
        controller->isAgent = clientId == 0;
        controller->agentSettings.speed = agentSpeed;
        if (clientId == 0)
            o.root->Spawn();
        else
            o.root->SpawnAsPlayerObject(clientId);
        o.ownerId = o.root->NetworkObjectId();
        o.clientId = clientId;
        PooledObject r;
        r.ownerId = ObjectId{o.ownerId};
        r.clientId = ClientId{clientId};
        r.matchId = match_->matchId;
        r.networkObject = o.root;
        r.type = clientId == 0 ? PoolObjectTypes::Agent : PoolObjectTypes::Player;
        levels().AddPooledObject(r);
        owners_.push_back(std::make_unique<Owner>(o));
        return *owners_.back();
    }

    // Spawns one board per seated owner; the scoreboard is made first, as at match start.
    void SpawnBoards(const PuzzleConfiguration& configuration) {
        scores().InitScoreboard(*match_);
        const std::string text = puzzle::CompressConfiguration(configuration);
        const std::string id = configuration.sceneInformation.front().puzzles.front().puzzlePrefabId;
        int slot = 0;
        for (auto& o : owners_) {
            net::NetworkObject* obj = w_.Shared<ObjectPool>()->GetNetworkObject(id);
            Puzzle* b = obj->gameObject().GetComponent<Puzzle>();
            b->puzzlePrefabId = id;
            b->puzzleOwnerId = o->ownerId;
            b->counter = slot++;
            b->matchId = match_->matchId;
            b->configuration = text;
            PooledObject r;
            r.ownerId = ObjectId{o->ownerId};
            r.matchId = match_->matchId;
            r.networkObject = obj;
            r.type = PoolObjectTypes::Puzzle;
            levels().AddPooledObject(r);
            obj->CheckObjectVisibility = [](std::uint64_t) { return false; };
            if (o->clientId == 0)
                obj->Spawn();
            else
                obj->SpawnWithOwnership(o->clientId);
            o->board = b;
        }
    }

    std::vector<std::unique_ptr<Owner>>& owners() { return owners_; }

  private:
    engine::World& w_;
    Match* match_ = nullptr;
    std::vector<std::unique_ptr<Owner>> owners_;
};

inline int CountMovable(const Puzzle& b) {
    int n = 0;
    for (PuzzlePiece* p : b.puzzle)
        n += p->movable.Value() ? 1 : 0;
    return n;
}

}  // namespace puzzle_test
