/*
 * Recolours the puzzle room's wall material, either on a level manager request or with a random
 * colour converted from HSV.
 */
#include "ui/PuzzleAnimation.h"

#include "server/LevelManager.h"

#include <engine/GameObject.h>
#include <engine/World.h>
#include <render/MeshRenderer.h>

#include <cmath>

engine::Color ColorFromHsv(float h, float s, float v) {
    // The whole part of sector picks one of six hue ranges and f is the position within it. With h
    // = 0.5 and s = v = 1, sector is 3, f is 0 and case 3 gives {0, 1, 1}, cyan. A hue of 1 wraps
    // to 0, red.
    const float sector = std::fmod(h, 1.0f) * 6.0f;
    const int i = static_cast<int>(sector) % 6;
    const float f = sector - std::floor(sector);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
        case 0:
            return {v, t, p, 1};
        case 1:
            return {q, v, p, 1};
        case 2:
            return {p, v, t, 1};
        case 3:
            return {p, q, v, 1};
        case 4:
            return {t, p, v, 1};
        default:
            return {v, p, q, 1};
    }
}

void PuzzleAnimation::Start() {
    if (LevelManager* levels = LevelManager::SharedInstance()) {
        requests_ =
            levels->roomAnimationRequested.Subscribe([this](const engine::Color& c) { AnimateColor(c); });
    }
}

void PuzzleAnimation::AnimateColor() {
    engine::Random& r = world().random();
    // Separate declarators fix the draw order as h, s, v; as call arguments their order would be
    // unspecified.
    const float h = r.Value(), s = r.Value(), v = r.Value();
    AnimateColor(ColorFromHsv(h, s, v));
}

void PuzzleAnimation::AnimateColor(const engine::Color& wallColor) {
    if (!room)
        return;
    if (auto* renderer = room->GetComponent<render::MeshRenderer>())
        renderer->material().SetColor(kWallColor, wallColor);
}
