/*
 * Turns positions and rotations into small integers and back. Each encoder rounds to the nearest
 * step and its decoder rebuilds an approximation, so a round trip is close but not exact. The
 * bounds are not part of the packed result, so both directions must be given the same box.
 */
#include <net/Quantize.h>

#include <cmath>

namespace net {

namespace {
constexpr float kAxisSteps = 65535.0f;
constexpr int kComponentBits = 10;
constexpr std::uint32_t kComponentMask = (1u << kComponentBits) - 1;
constexpr float kComponentSteps = static_cast<float>(kComponentMask);
// The three smaller components of a unit quaternion lie within +-1/sqrt(2).
constexpr float kComponentRange = 0.70710678f;

// Zero falls between two of the 1024 levels: t = 0.5 gives 511.5, which rounds to 512 and decodes
// to about 0.0007, so even the identity rotation comes back slightly turned.
std::uint32_t QuantizeComponent(float c) {
    float t =
        (engine::math::Clamp(c, -kComponentRange, kComponentRange) + kComponentRange) / (2 * kComponentRange);
    return static_cast<std::uint32_t>(std::lround(t * kComponentSteps));
}

float DequantizeComponent(std::uint32_t q) {
    return static_cast<float>(q) / kComponentSteps * (2 * kComponentRange) - kComponentRange;
}
}  // namespace

std::uint16_t QuantizeAxis(float value, float min, float max) {
    // Negated so that NaN bounds also land here. A value that is not finite encodes as 0 and so
    // decodes to min.
    if (!(max > min) || !std::isfinite(value))
        return 0;
    float t = engine::math::Clamp01((value - min) / (max - min));
    return static_cast<std::uint16_t>(std::lround(t * kAxisSteps));
}

float DequantizeAxis(std::uint16_t q, float min, float max) {
    if (!(max > min))
        return min;
    return min + (max - min) * (static_cast<float>(q) / kAxisSteps);
}

std::uint32_t PackRotation(engine::Quaternion q) {
    float c[4] = {q.x, q.y, q.z, q.w};
    float norm = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    // Catches NaN as well as a near-zero length. The recursion is one level deep, since the
    // identity has length 1.
    if (!(norm > 1e-6f) || !std::isfinite(norm))
        return PackRotation(engine::Quaternion::identity());
    int largest = 0;
    for (int i = 0; i < 4; ++i) {
        c[i] /= norm;
        if (std::fabs(c[i]) > std::fabs(c[largest]))
            largest = i;
    }
    // q and -q are the same rotation: make the dropped component positive so it can be rebuilt.
    float sign = c[largest] < 0 ? -1.0f : 1.0f;
    // The index ends up in the top two bits, as each of the three shifts moves it up by 10. The
    // identity, index 3 with three 512s, packs to 0xE0080200.
    std::uint32_t packed = static_cast<std::uint32_t>(largest);
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        packed = (packed << kComponentBits) | QuantizeComponent(c[i] * sign);
    }
    return packed;
}

engine::Quaternion UnpackRotation(std::uint32_t packed) {
    int largest = static_cast<int>((packed >> (3 * kComponentBits)) & 3u);
    float c[4];
    float sum = 0;
    int shift = 2 * kComponentBits;
    for (int i = 0; i < 4; ++i) {
        if (i == largest)
            continue;
        c[i] = DequantizeComponent((packed >> shift) & kComponentMask);
        sum += c[i] * c[i];
        shift -= kComponentBits;
    }
    // The sum can exceed 1, where a plain square root would give NaN: input 0 decodes to three
    // components of about -0.707, whose squares add up to 1.5.
    c[largest] = std::sqrt(std::fmax(0.0f, 1.0f - sum));
    // Hostile input can place the three beyond the unit sphere; scale them back onto it.
    float norm = std::sqrt(sum + c[largest] * c[largest]);
    for (float& v : c)
        v /= norm;
    return engine::Quaternion(c[0], c[1], c[2], c[3]);
}

QuantizedTransform Quantize(engine::Vector3 position, engine::Quaternion rotation, const Bounds& bounds) {
    QuantizedTransform q;
    q.position[0] = QuantizeAxis(position.x, bounds.min.x, bounds.max.x);
    q.position[1] = QuantizeAxis(position.y, bounds.min.y, bounds.max.y);
    q.position[2] = QuantizeAxis(position.z, bounds.min.z, bounds.max.z);
    q.rotation = PackRotation(rotation);
    return q;
}

void Dequantize(const QuantizedTransform& q, const Bounds& bounds, engine::Vector3& position,
                engine::Quaternion& rotation) {
    position.x = DequantizeAxis(q.position[0], bounds.min.x, bounds.max.x);
    position.y = DequantizeAxis(q.position[1], bounds.min.y, bounds.max.y);
    position.z = DequantizeAxis(q.position[2], bounds.min.z, bounds.max.z);
    rotation = UnpackRotation(q.rotation);
}

}  // namespace net
