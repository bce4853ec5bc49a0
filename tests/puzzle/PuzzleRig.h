/*
 * Builds a World with the real level and match managers, and matches whose seats carry the real
 * player components. SetUpWorld must run first: it registers the templates and makes the managers
 * that MatchRig then looks up through Shared. A rig appends a new match to the MatchManager, and
 * Seat adds player roots to it, each either an agent or tied to a client.
 */
#pragma once
// Boards in a match of the real level manager and real seats (server/, player/): for the tests of what
// level management and the seats add to the boards (the loader's hand-over, the agents).

#include "BoardSetUp.h"

#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleTemplates.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include "support/NetHarness.h"

namespace puzzle_test {

inline void SetUpWorld(engine::World& w) {
    auto templates = RegisterPuzzleTemplates(w);
    templates.push_back(&w.templates().Register(kRootTemplate, [](engine::GameObject& o) {
        o.AddComponent<net::NetworkObject>();
        o.AddComponent<Puzzlers>();
        o.AddComponent<PuzzlerController>();
        o.AddComponent<PuzzlePieceSelectors>();
    }));
    engine::GameObject& managers = w.CreateObject("Managers");
    // Kept inactive while the components are added, so that their start-up waits until the pool's
    // template list and the point table are in place.
    managers.SetActive(false);
    auto& levels = managers.AddComponent<LevelManager>();
    managers.AddComponent<MatchManager>();
    managers.AddComponent<ScoreManager>();
    managers.AddComponent<ObjectPool>().objectsToPool = templates;
    if (auto table = puzzle::LoadPointTable(w.resourceRoot()))
        levels.puzzlePoints = std::make_shared<PuzzScriptable>(*table);
    managers.SetActive(true);
}

class MatchRig : public MatchRigBase {
  public:
    MatchRig(engine::World& server, Korvel::GameManager::Mode mode)
        : MatchRigBase(server, server.Shared<MatchManager>()->matches.emplace_back()) {
        levels().mode = mode;
    }
    LevelManager& levels() { return *w_.Shared<LevelManager>(); }
    MatchManager& matches() { return *w_.Shared<MatchManager>(); }

    // clientId 0 seats an agent.
    Owner& Seat(std::uint64_t clientId = 0, float agentSpeed = 10) {
        net::NetworkObject& root = TakeRoot();
        // The seat number is the count of owners before this one is added: 0 for the first call, 1
        // for the second.
        root.gameObject().GetComponent<Puzzlers>()->TakeSeat(match_->matchId, owners_.size());
        auto* controller = root.gameObject().GetComponent<PuzzlerController>();
        controller->isAgent = clientId == 0;
        controller->agentSettings.speed = agentSpeed;
        return AddSeat(root, clientId);
    }
};

}  // namespace puzzle_test
