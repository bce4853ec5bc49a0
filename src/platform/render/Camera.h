#pragma once
// A camera as data: what it sees (the culling mask, one bit per object layer), its lens and the colour
// it clears to. Every role keeps it, so headless roles and tests see what a player would; the window's
// renderer draws through the local player's camera.

#include <engine/Component.h>
#include <engine/Math.h>

#include <cstdint>

namespace render {

using CullingMask = std::uint32_t;

constexpr int kLayerCount = 32;
constexpr CullingMask kEverything = ~CullingMask{0};

// The mask of one layer; layers outside 0..31 give an empty mask.
constexpr CullingMask LayerBit(int layer) {
    return layer >= 0 && layer < kLayerCount ? CullingMask{1} << layer : CullingMask{0};
}

class Camera : public engine::Component {
  public:
    static constexpr float kDefaultFieldOfView = 60;  // vertical, degrees
    static constexpr float kDefaultNear = 0.3f;       // metres
    static constexpr float kDefaultFar = 1000;

    CullingMask cullingMask = kEverything;
    float fieldOfView = kDefaultFieldOfView;
    float nearClipPlane = kDefaultNear;
    float farClipPlane = kDefaultFar;
    engine::Color backgroundColor{0.08f, 0.09f, 0.12f, 1};

    bool Shows(int layer) const { return (cullingMask & LayerBit(layer)) != 0; }
    void Show(int layer) { cullingMask |= LayerBit(layer); }
    void Hide(int layer) { cullingMask &= ~LayerBit(layer); }
};

}  // namespace render
