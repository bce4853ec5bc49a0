#pragma once
// The small options panel of the main canvas: settings and close buttons and the speed slider.

#include "ui/Widgets.h"

#include <engine/Component.h>

#include <optional>

class MenuOptions : public engine::Component {
  public:
    ui::Button primaryButton;
    ui::Button closeButton;
    ui::Text closeButtonText;
    // Present only where the player can set the speed (the game canvas's options).
    std::optional<ui::SliderPanel> playerSettings;

    void OnEnable() override;
};
