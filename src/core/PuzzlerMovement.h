#pragma once
// The movement speed of a human player and the polling delay of his piece selector. The speed is chosen
// lazily: the "speed" preference when set, else the default of the device type; the delay is drawn once.

namespace engine {
class World;
}

class PuzzlerMovement {
  public:
    static constexpr const char* kSpeedPreference = "speed";
    // World units per second; faster pieces cannot be steered into their slots.
    static constexpr float kMaxSpeed = 20.0f;
    static constexpr float kDefaultDelay = 0.5f;  // seconds

    float minDelay = kDefaultDelay;
    float maxDelay = kDefaultDelay;

    // Of the current World.
    float speed();
    float speed(engine::World& world);
    // Values at or below 0 are ignored; larger ones are capped at kMaxSpeed.
    void SetSpeed(float value);
    float delay();
    float delay(engine::World& world);

  private:
    float _speed = 0;  // 0: not yet chosen
    float _delay = 0;  // 0: not yet drawn
};
