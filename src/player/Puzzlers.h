#pragma once
// The root object of a player (and of an agent): carries the id of the match it is seated in.

#include <net/FixedString.h>
#include <net/NetworkComponent.h>
#include <net/NetworkVariable.h>

class Puzzlers : public net::NetworkComponent {
  public:
    net::NetworkVariable<net::FixedString128> matchId{this};
};
