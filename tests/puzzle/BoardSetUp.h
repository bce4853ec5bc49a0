#pragma once
// Boards set up by hand the way level spawning does, for whatever match context the World has: a match,
// its owners (agents on the server, or players of connected clients), one board per owner.

#include "core/Ids.h"
#include "core/ObjectPool.h"
#include "puzzle/CompressedConfiguration.h"
#include "puzzle/Match.h"
#include "puzzle/MatchContext.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleConfiguration.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/ScoreManager.h"

#include <engine/World.h>
#include <net/NetworkObject.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace puzzle_test {

constexpr const char* kRootTemplate = "Root";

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

// A match on the server World (the current scope must be the server), its seats and their boards. A rig
// makes the roots of its seats ready and hands them to AddSeat.
class MatchRigBase {
  public:
    ScoreManager& scores() { return *w_.Shared<ScoreManager>(); }
    Match& match() { return *match_; }
    std::vector<std::unique_ptr<Owner>>& owners() { return owners_; }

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
            MatchContext::Of(w_)->AddPooledObject(r);
            obj->CheckObjectVisibility = [](std::uint64_t) { return false; };
            if (o->clientId == 0)
                obj->Spawn();
            else
                obj->SpawnWithOwnership(o->clientId);
            o->board = b;
        }
    }

  protected:
    MatchRigBase(engine::World& server, Match& match) : w_(server), match_(&match) {}

    net::NetworkObject& TakeRoot() { return *w_.Shared<ObjectPool>()->GetNetworkObject(kRootTemplate); }
    // Spawns the root (an agent's with clientId 0, else the client's player object) and records its seat.
    Owner& AddSeat(net::NetworkObject& root, std::uint64_t clientId) {
        Owner o;
        o.root = &root;
        if (clientId == 0)
            root.Spawn();
        else
            root.SpawnAsPlayerObject(clientId);
        o.ownerId = root.NetworkObjectId();
        o.clientId = clientId;
        PooledObject r;
        r.ownerId = ObjectId{o.ownerId};
        r.clientId = ClientId{clientId};
        r.matchId = match_->matchId;
        r.networkObject = &root;
        r.type = clientId == 0 ? PoolObjectTypes::Agent : PoolObjectTypes::Player;
        MatchContext::Of(w_)->AddPooledObject(r);
        owners_.push_back(std::make_unique<Owner>(o));
        return *owners_.back();
    }

    engine::World& w_;
    Match* match_;
    std::vector<std::unique_ptr<Owner>> owners_;
};

inline int CountMovable(const Puzzle& b) {
    int n = 0;
    for (PuzzlePiece* p : b.puzzle)
        n += p->movable.Value() ? 1 : 0;
    return n;
}

}  // namespace puzzle_test
