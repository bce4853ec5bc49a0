#pragma once
// A headset player's canvas in the room: a panel standing in front of him, whose buttons have colliders
// on the "UI" layer so that his pointer's trigger presses them. The settings button opens the pause menu;
// while that is open its continue and exit buttons stand there too. Only the local player's panel is
// live: the other players' avatars in a client carry theirs switched off.
//
// A window draws the panel's picture (its buttons, with Dear ImGui into a texture) on a quad over the
// buttons' colliders, so what the pointer presses is the button drawn there (GameWindow).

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
    // along +z): low on the left, clear of the board, and with all its rows inside a 60 degree view
    // straight ahead, so that a head that does not turn (--xr sim) sees and points at each button.
    static constexpr engine::Vector3 kPosition{-6, -2, 10};
    static constexpr engine::Vector3 kButtonSize{3, 1, 0.1f};  // world units
    static constexpr float kButtonSpacing = 1.3f;              // from one button's centre to the next
    static constexpr int kRows = 3;                            // settings; continue; exit
    // The rectangle the buttons stand in, in the panel's frame (x across, y up): the picture's place.
    static constexpr engine::Vector2 kSize{kButtonSize.x, (kRows - 1) * kButtonSpacing + kButtonSize.y};
    static constexpr engine::Vector3 kCentre{0, -(kRows - 1) * kButtonSpacing * 0.5f, 0};

    CanvasActions* canvas = nullptr;
    xr::PanelButton* settingsButton = nullptr;
    xr::PanelButton* continueButton = nullptr;
    xr::PanelButton* exitButton = nullptr;

    void Start() override;
    void Update() override;
    // True once started as the local player's panel: the one a window draws.
    bool live() const { return live_; }

  private:
    bool live_ = false;
    std::vector<engine::Subscription> subscriptions_;
};

// Adds the panel and its buttons to an XR avatar, pressing into `canvas`.
WorldPanel& AddWorldPanel(engine::GameObject& avatar, CanvasActions& canvas);

}  // namespace ui
