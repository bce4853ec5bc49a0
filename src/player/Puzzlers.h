#pragma once
// The root object of a player (and of an agent): carries the id of the match it is seated in.

#include "ui/CanvasActions.h"

#include <engine/GameObject.h>
#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkVariable.h>

class Puzzlers : public net::NetworkComponent {
  public:
    net::NetworkVariable<net::FixedString128> matchId{this};

    // The in-game canvas of this root's active avatar, or null.
    CanvasActions* canvasActions() { return gameObject().GetComponentInChildren<CanvasActions>(false); }
};
