#pragma once
// The clocks of a World. Game time is scaled by timeScale (pause sets 0); real time is not, and is
// what network and HTTP time-outs and millisecond task delays count.

#include <chrono>
#include <cstdint>

namespace engine {

struct Time {
    static constexpr float kDefaultFixedDeltaTime = 0.02f;  // seconds per physics step
    static constexpr float kDefaultMaximumDeltaTime = 1.0f / 3.0f;

    double time = 0;          // game time since the World started, seconds
    double unscaledTime = 0;  // real time since the World started, seconds
    double fixedTime = 0;     // game time of the current or last fixed step
    float deltaTime = 0;      // game time of the current frame
    float unscaledDeltaTime = 0;
    float fixedDeltaTime = kDefaultFixedDeltaTime;
    float maximumDeltaTime = kDefaultMaximumDeltaTime;  // longer frames are cut to this much game time
    float timeScale = 1;
    std::uint64_t frameCount = 0;
};

// A monotonic source of seconds. A World reads it once a frame.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
    // True for a clock that only moves when told to: the main loop then never sleeps on it.
    virtual bool IsVirtual() const { return false; }
};

class RealClock final : public Clock {
  public:
    RealClock() : start_(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_;
};

// A clock for tests: several Worlds share one and advance together, deterministically.
class VirtualClock final : public Clock {
  public:
    double Now() const override { return now_; }
    bool IsVirtual() const override { return true; }
    void Advance(double seconds) { now_ += seconds; }

  private:
    double now_ = 0;
};

}  // namespace engine
