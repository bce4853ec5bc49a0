#include "ui/ControllerSpeed.h"

#include "player/PuzzlerController.h"

#include <algorithm>

namespace ui {

float ControllerSpeed(const PuzzlerController& controller) {
    return controller.speed();
}

void SetControllerSpeed(PuzzlerController& controller, float speed) {
    if (speed <= 0)
        return;
    controller.moveSpeed = std::min(speed, kMaxMoveSpeed);
}

}  // namespace ui
