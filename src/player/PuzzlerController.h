#pragma once
// Stand-in for the controller of a player or agent object, with what pieces and boards read from it: whether
// it is an agent, its movement speed and the owner's highlight colour. The player controller and the
// learning agent replace it.

#include "core/AgentSettings.h"

#include <engine/Component.h>
#include <engine/Math.h>

#include <cstdint>
#include <string>

class CanvasActions;
class PuzzlePiece;

class PuzzlerController : public engine::Component {
  public:
    bool isAgent = false;
    AgentSettings agentSettings;
    float moveSpeed = 12.5f;  // world units per second: the player's "speed" preference
    engine::Color highlightColor{0.2f, 0.6f, 1.0f, 1.0f};
    // The piece the player holds; set and cleared by the piece selector.
    PuzzlePiece* puzzlePiece = nullptr;
    std::string matchId;
    std::uint64_t ownerId = 0;
    CanvasActions* canvasActions = nullptr;

    float speed() const { return isAgent ? agentSettings.speed : moveSpeed; }
};
