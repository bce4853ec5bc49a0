#pragma once
// The networked object of one player's puzzle board in one match. Level spawning fills in its
// replicated variables and spawns it; the board then does its own set-up on every process.

#include "core/GameManager.h"

#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkVariable.h>

class Puzzle : public net::NetworkComponent {
  public:
    // Replicated variables, written by the server, in declaration order.
    net::NetworkVariable<net::FixedString32> puzzlePrefabId{this};
    net::NetworkVariable<std::uint64_t> puzzleOwnerId{this, 0};
    net::NetworkVariable<net::FixedString64> puzzleId{this};  // carried; nothing reads it
    net::NetworkVariable<Korvel::GameManager::Mode> mode{this, Korvel::GameManager::Mode::JIGSAW};  // carried
    net::NetworkVariable<std::int32_t> counter{this, 0};
    net::NetworkVariable<std::int32_t> currentSceneIndex{this, 0};
    net::NetworkVariable<std::int32_t> currentPuzzleIndex{this, 0};
    net::NetworkVariable<net::FixedString64> matchId{this};
    net::NetworkVariable<bool> allPiecesInPosition{this, false};
    net::NetworkVariable<bool> isActivated{this, false};
    net::NetworkVariable<net::FixedString4096> configuration{this};

    // Boards announce themselves to the level manager of their World while they exist.
    void Awake() override;
    void OnDestroy() override;
};
