#pragma once
// The mode-button panel of the main canvas: the login is checked again each time it is shown.

#include <engine/Component.h>

class MainMenu : public engine::Component {
  public:
    void OnEnable() override;
};
