#pragma once
// The authored settings of a learning agent's controller.

struct AgentSettings {
    static constexpr float kMinSpeed = 4.5f;
    static constexpr float kMaxSpeed = 12.0f;
    float speed = 4.5f;  // move speed, world units per second
};
