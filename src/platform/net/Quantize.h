#pragma once
// Compact transforms for the unreliable channel: a position as 16 bits an axis within a bounds box, and
// a rotation in smallest-three form (2 bits for the index of the dropped largest component, 10 bits for
// each of the other three), 10 bytes in all.

#include <engine/Math.h>

#include <cstdint>

namespace net {

struct Bounds {
    engine::Vector3 min;
    engine::Vector3 max;
};

struct QuantizedTransform {
    std::uint16_t position[3] = {0, 0, 0};
    std::uint32_t rotation = 0;
    bool operator==(const QuantizedTransform&) const = default;
};

// Positions outside the box are clamped to it; an empty axis (max <= min) always yields min.
std::uint16_t QuantizeAxis(float value, float min, float max);
float DequantizeAxis(std::uint16_t q, float min, float max);

std::uint32_t PackRotation(engine::Quaternion q);
// Any 32-bit input yields a unit quaternion, so hostile bits cannot produce a broken rotation.
engine::Quaternion UnpackRotation(std::uint32_t packed);

QuantizedTransform Quantize(engine::Vector3 position, engine::Quaternion rotation, const Bounds& bounds);
void Dequantize(const QuantizedTransform& q, const Bounds& bounds, engine::Vector3& position,
                engine::Quaternion& rotation);

}  // namespace net
