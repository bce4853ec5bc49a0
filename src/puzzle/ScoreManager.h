#pragma once
// The scoreboards of the running matches of a process.

#include "puzzle/Scoreboard.h"

#include <engine/Component.h>

#include <list>
#include <memory>
#include <optional>
#include <string>

struct Match;

class ScoreManager : public engine::Component {
  public:
    static ScoreManager* SharedInstance();

    // A list, so that a scoreboard keeps its address while others come and go.
    std::list<Scoreboard> scoreboards;
    std::optional<Scoreboard> highScoreboard;
    bool displayScore = true;    // GameViewer shows scores
    bool enabledScoring = true;  // scores count for the match result

    void InitScoreboard(const Match& match);
    void AddScoreboard(Scoreboard scoreboard);
    void RemoveScoreboard(const std::string& matchId);
    Scoreboard* GetScoreboard(const std::string& matchId);
    // The first scoreboard whose high score is at least the value.
    Scoreboard* GetScoreboard(std::int32_t highScore);
    void SetHighScoreboard(std::int32_t score);

    void Awake() override;
    void Start() override;
    void OnDestroy() override;
};
