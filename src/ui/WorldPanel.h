#pragma once
// A headset player's canvas in the room: a panel standing in front of him, whose buttons have colliders
// on the "UI" layer so that his pointer's trigger presses them. The settings button opens the pause menu;
// while that is open its continue and exit buttons stand there too. Only the local player's panel is
// live: the other players' avatars in a client carry theirs switched off.
//
// The panel's picture (Dear ImGui drawn into a texture on a quad) is not drawn yet: the buttons are there
// to be pressed, and the window still shows the canvases on the screen.

#include <engine/Component.h>
#include <engine/Event.h>
#include <engine/Math.h>

#include <vector>

class CanvasActions;
namespace engine {
class GameObject;
}
namespace xr {
class PanelButton;
}

namespace ui {

class WorldPanel : public engine::Component {
  public:
    // Where the panel stands in the room (the XR avatar's frame, the eye at its origin, the board ahead
    // along +z): low on the left, in reach of the pointer and clear of the board.
    static constexpr engine::Vector3 kPosition{-6, -4, 8};
    static constexpr engine::Vector3 kButtonSize{3, 1, 0.1f};  // world units
    static constexpr float kButtonSpacing = 1.3f;              // from one button's centre to the next

    CanvasActions* canvas = nullptr;
    xr::PanelButton* settingsButton = nullptr;
    xr::PanelButton* continueButton = nullptr;
    xr::PanelButton* exitButton = nullptr;

    void Start() override;
    void Update() override;

  private:
    std::vector<engine::Subscription> subscriptions_;
};

// Adds the panel and its buttons to an XR avatar, pressing into `canvas`.
WorldPanel& AddWorldPanel(engine::GameObject& avatar, CanvasActions& canvas);

}  // namespace ui
