#pragma once
// One tracked hand of the XR avatar. The hand of the player's preferred side shows a pointer line, and
// its trigger presses the panel button the line meets on the "UI" layer, or else picks the knocked-out
// piece it meets in the puzzle box ("Puzzle Box Container"), handing it to the avatar's controller. Either
// hand gives haptic pulses. Only the local player's hands listen to the devices, each to its own
// controller alone.

#include "core/PlayerSettings.h"

#include <engine/Component.h>
#include <engine/Event.h>
#include <engine/Math.h>

#include <array>
#include <memory>
#include <optional>

struct HapticConfig;
class PuzzlerController;
namespace input {
class PuzzlerControls;
}
namespace render {
class LineRenderer;
}

class PuzzlerHand : public engine::Component {
  public:
    static constexpr float kLineRendererDistance = 75;  // world units
    static constexpr const char* kUiLayer = "UI";
    static constexpr const char* kPuzzleBoxLayer = "Puzzle Box Container";

    PuzzlerHand();
    ~PuzzlerHand() override;

    // The tracked point: the hand's own transform unless the template says otherwise.
    engine::Transform* trackedReference = nullptr;
    Korvel::PreferredController controller = Korvel::PreferredController::RIGHT;
    float lineRendererDistance = kLineRendererDistance;
    render::LineRenderer* lineRenderer = nullptr;  // found at start on the same object
    std::array<engine::Vector3, 2> points{};       // the line's ends, world space

    // This hand's own actions; null on a hand that does not listen (not the local player's).
    input::PuzzlerControls* controls() const { return controls_.get(); }
    // The controller on the hand's parents.
    PuzzlerController* puzzlerController() const;
    bool IsPreferred() const;
    engine::Vector3 trackedPosition() const;
    engine::Vector3 pointing() const;  // the unit direction the hand points along

    // One impulse through this hand's tracked controller.
    void SendHaptic(const HapticConfig& config);
    // The trigger of the preferred hand: a UI button on the ray first, else a piece of the puzzle box.
    void Trigger();

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void Listen();
    void FollowDevice();

    std::unique_ptr<input::PuzzlerControls> controls_;
    engine::Subscription trigger_, added_, removed_;
};
