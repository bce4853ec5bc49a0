#pragma once
// A display of the player's score, shown while the score manager displays scores.

#include <engine/Component.h>

#include <cstdint>
#include <string>

class GameViewer : public engine::Component {
  public:
    std::string score;

    void SetScore(std::int32_t value);
    void SetScore() { SetScore(0); }
    void OnDisable() override { SetScore(0); }
};
