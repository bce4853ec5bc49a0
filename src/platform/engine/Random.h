#pragma once
// The shared random generator of a World. Seeded for reproducible runs and tests.

#include <cstdint>
#include <random>

namespace engine {

class Random {
  public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    void Seed(std::uint64_t seed) { engine_.seed(seed); }

    // A uniformly drawn integer with min <= n < maxExclusive; min when the range is empty.
    int Range(int min, int maxExclusive) {
        if (maxExclusive <= min)
            return min;
        return std::uniform_int_distribution<int>(min, maxExclusive - 1)(engine_);
    }
    // A uniformly drawn float with min <= f <= max.
    float Range(float min, float max) {
        if (max <= min)
            return min;
        return std::uniform_real_distribution<float>(min, max)(engine_);
    }
    float Value() { return Range(0.0f, 1.0f); }
    std::uint64_t Next() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

}  // namespace engine
