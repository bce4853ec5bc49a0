#pragma once
// The running matches of a game scene. Minimal for now: the list and the look-up by match id that boards
// and scoring need; match monitoring and the disconnect clean-up complete it.

#include "server/Match.h"

#include <engine/Component.h>

#include <list>
#include <string>
#include <string_view>

class MatchManager : public engine::Component {
  public:
    static MatchManager* SharedInstance();

    // A list, so that a Match keeps its address while others come and go.
    std::list<Match> matches;

    Match* GetMatch(std::string_view matchId);

    void Awake() override;
    void OnDestroy() override;
};
