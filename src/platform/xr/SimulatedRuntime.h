#pragma once
// A headset made of code: tests set its session, focus, poses and controls and read the haptic pulses it
// was given; on a desktop (--xr sim) the mouse can play one hand (MouseHand). Its session starts running
// with the focus, the head at the room's origin and both hands tracked in front of it.

#include <xr/Runtime.h>

#include <functional>
#include <optional>
#include <vector>

namespace xr {

class SimulatedRuntime final : public Runtime {
  public:
    // Where the hands rest until moved: at chest height, a little to each side, in front of the head.
    static constexpr engine::Vector3 kLeftRest{-0.2f, -0.3f, 0.4f};
    static constexpr engine::Vector3 kRightRest{0.2f, -0.3f, 0.4f};

    SimulatedRuntime();

    std::string name() const override { return "simulated"; }
    FrameState Poll() override;
    void ApplyHaptic(Hand hand, float amplitude, float seconds) override;

    // What the next polls report.
    FrameState state;
    void SetSession(bool running) { state.sessionRunning = running; }
    void SetFocus(bool focused) { state.focused = focused; }
    void SetPose(Hand hand, Pose pose) { state.hand(hand).pose = pose; }
    void SetTrigger(Hand hand, float value) { state.hand(hand).trigger = value; }
    void SetGrip(Hand hand, float value) { state.hand(hand).grip = value; }
    void SetButtons(Hand hand, bool primary, bool secondary) {
        state.hand(hand).primaryButton = primary;
        state.hand(hand).secondaryButton = secondary;
    }

    // Called at each poll before the state is reported: the mouse's hand, say.
    std::function<void(FrameState&)> beforePoll;

    // The pulses it was given, in order.
    const std::vector<HapticImpulse>& haptics() const { return haptics_; }

  private:
    std::vector<HapticImpulse> haptics_;
};

}  // namespace xr
