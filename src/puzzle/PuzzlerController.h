#pragma once
// Stand-in for the controller of a player or agent object, with what pieces and boards read from it: whether
// it is an agent, its movement speed and the owner's highlight colour. The player controller and the
// learning agent replace it.

#include "core/AgentSettings.h"

#include <engine/Component.h>
#include <engine/Math.h>

class PuzzlerController : public engine::Component {
  public:
    bool isAgent = false;
    AgentSettings agentSettings;
    float moveSpeed = 12.5f;  // world units per second: the player's "speed" preference
    engine::Color highlightColor{0.2f, 0.6f, 1.0f, 1.0f};

    float speed() const { return isAgent ? agentSettings.speed : moveSpeed; }
};
