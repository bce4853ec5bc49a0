#pragma once
// The one place the canvas reads and writes the movement speed of the player's controller.

class PuzzlerController;

namespace ui {

// Speeds above this are cut to it; speeds at or below 0 are ignored (world units per second).
inline constexpr float kMaxMoveSpeed = 20.0f;

float ControllerSpeed(const PuzzlerController& controller);
void SetControllerSpeed(PuzzlerController& controller, float speed);

}  // namespace ui
