#pragma once
// The generator's random numbers. Only the raw 64-bit output of mt19937_64 is used, which the language
// fixes bit for bit; the library's distributions are left out because their results may differ between
// standard libraries, and the same seed must give the same bytes everywhere.

#include <cstdint>
#include <random>

namespace contentgen {

class Rng {
  public:
    explicit Rng(std::uint64_t seed) : engine_(seed) {}

    // Uniform in [0, 1), from the top 53 bits.
    double Unit() { return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }
    // Uniform integer with lo <= n < hi; lo when the range is empty.
    int Int(int lo, int hi) {
        if (hi <= lo)
            return lo;
        return lo + static_cast<int>(engine_() % static_cast<std::uint64_t>(hi - lo));
    }
    bool Coin() { return (engine_() >> 63) != 0; }
    std::uint64_t Next() { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

}  // namespace contentgen
