/*
 * Reads the speed through the controller itself but writes it through the controller's movement.
 */
#include "ui/ControllerSpeed.h"

#include "player/PuzzlerController.h"

namespace ui {

float ControllerSpeed(PuzzlerController& controller) {
    return controller.speed();
}

void SetControllerSpeed(PuzzlerController& controller, float speed) {
    controller.puzzlerMovement.SetSpeed(speed);
}

}  // namespace ui
