#pragma once
// The headset of one World, as a service of its main loop: each frame, before the components, it polls
// the runtime, moves the tracked-pose drivers and reports the two controllers to the input layer as
// devices of the "OculusTouchController" layout with the usages "LeftHand" and "RightHand" (added when
// the session starts, removed when it is lost, which cancels the actions they drove). The session's
// focus is the application's focus: losing it raises Application::focusChanged and lets go of every
// control, as a window's focus loss does. Haptic pulses go to the runtime and are kept in a record.

#include <xr/Runtime.h>
#include <xr/XrTypes.h>

#include <engine/World.h>

#include <memory>
#include <optional>
#include <vector>

namespace input {
class Device;
}

namespace xr {

class XrSystem final : public engine::WorldService {
  public:
    // The input layout of the controllers: the trigger and grip bindings of the actions name it.
    static constexpr const char* kControllerLayout = "OculusTouchController";

    // Adds the service with its runtime; a World has one at most (a second call replaces the runtime).
    static XrSystem& Install(engine::World& world, std::unique_ptr<Runtime> runtime);
    // The World's XR system, or null when the World plays without a headset.
    static XrSystem* Of(engine::World& world) { return world.GetService<XrSystem>(); }

    explicit XrSystem(engine::World& world);
    ~XrSystem() override;

    void EarlyUpdate() override;

    Runtime& runtime() const { return *runtime_; }
    bool sessionRunning() const { return state_.sessionRunning; }
    bool focused() const { return state_.sessionRunning && state_.focused; }
    const Pose& head() const { return state_.head; }
    const ControllerState& controller(Hand hand) const { return state_.hand(hand); }
    // The input device of a hand's controller while the session runs, else null.
    input::Device* device(Hand hand) const;

    // One pulse on a hand's controller: amplitude clamped to 0..1, seconds to 0 or more. Sent only while
    // the session runs with the focus; true when it was.
    bool SendHapticImpulse(Hand hand, float amplitude, float seconds);
    // Every pulse sent so far, in order.
    const std::vector<HapticImpulse>& haptics() const { return haptics_; }

  private:
    void StartSession();
    void EndSession();
    void SetFocus(bool focused);
    void MoveDrivers();
    void Report(Hand hand, const ControllerState& now);

    engine::World& world_;
    std::unique_ptr<Runtime> runtime_;
    FrameState state_;
    std::array<int, 2> deviceIds_{0, 0};
    std::array<bool, 2> triggerDown_{false, false}, gripDown_{false, false};
    std::vector<HapticImpulse> haptics_;
};

}  // namespace xr
