#pragma once
// The one place the canvas reads and writes the movement speed of the player's controller.

class PuzzlerController;

namespace ui {

float ControllerSpeed(PuzzlerController& controller);
// Values at or below 0 are ignored; larger ones are capped by the controller's movement.
void SetControllerSpeed(PuzzlerController& controller, float speed);

}  // namespace ui
