#pragma once
// Layer masks: one bit per engine object layer (GameObject::layer, 0 to 31). Ray casts and the layer
// collision matrix take them.

#include <cstdint>

namespace physics {

using LayerMask = std::uint32_t;

constexpr int kLayerCount = 32;
constexpr LayerMask kAllLayers = ~LayerMask{0};

// The mask of one layer; layers outside 0..31 give an empty mask.
constexpr LayerMask LayerBit(int layer) {
    return layer >= 0 && layer < kLayerCount ? LayerMask{1} << layer : LayerMask{0};
}

constexpr bool MaskHasLayer(LayerMask mask, int layer) {
    return (mask & LayerBit(layer)) != 0;
}

}  // namespace physics
