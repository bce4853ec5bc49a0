/*
 * Plays a headset from memory: callers edit the public state, each poll returns a copy of it, and
 * pulses collect in a list.
 */
#include <xr/SimulatedRuntime.h>

namespace xr {

SimulatedRuntime::SimulatedRuntime() {
    state.sessionRunning = true;
    state.focused = true;
    for (Hand hand : kHands) {
        ControllerState& c = state.hand(hand);
        c.tracked = true;
        c.pose.position = hand == Hand::Left ? kLeftRest : kRightRest;
    }
}

FrameState SimulatedRuntime::Poll() {
    // The hook edits the stored state, so its changes last into later polls.
    if (beforePoll)
        beforePoll(state);
    return state;
}

void SimulatedRuntime::ApplyHaptic(Hand hand, float amplitude, float seconds) {
    haptics_.push_back({hand, amplitude, seconds});
}

}  // namespace xr
