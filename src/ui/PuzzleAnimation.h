#pragma once
// The colour of the puzzle room's walls: the level manager's room animation asks for a colour (or a
// random one), which becomes the "_wallColor" of the room's material.

#include "puzzle/AnimationType.h"

#include <engine/Component.h>
#include <engine/Event.h>
#include <engine/Math.h>

namespace engine {
class GameObject;
}

class PuzzleAnimation : public engine::Component {
  public:
    static constexpr const char* kWallColor = "_wallColor";

    engine::GameObject* room = nullptr;  // its renderer's material is recoloured
    AnimationType animationType = AnimationType::WALL;
    bool enableAnimation = true;

    // A random colour: hue, saturation and value each uniform in 0..1, alpha 1.
    void AnimateColor();
    void AnimateColor(const engine::Color& wallColor);

    void Start() override;

  private:
    engine::Subscription requests_;
};

// Hue, saturation and value in 0..1 to red, green and blue; alpha 1.
engine::Color ColorFromHsv(float h, float s, float v);
