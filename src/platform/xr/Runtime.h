#pragma once
// A headset runtime as the XR layer drives it: polled once a frame for its events and the controllers'
// state, and given the haptic pulses. The simulated runtime plays it in tests and on a desktop; the
// OpenXR one talks to a real headset.

#include <xr/XrTypes.h>

#include <string>

namespace xr {

class Runtime {
  public:
    virtual ~Runtime() = default;
    // Shown in log lines: "simulated", "OpenXR (<runtime name>)".
    virtual std::string name() const = 0;
    // The runtime's events of this frame handled, the session's state and the controllers' poses and
    // controls as of now.
    virtual FrameState Poll() = 0;
    // Amplitude 0..1 and seconds, already in range.
    virtual void ApplyHaptic(Hand hand, float amplitude, float seconds) = 0;
};

}  // namespace xr
