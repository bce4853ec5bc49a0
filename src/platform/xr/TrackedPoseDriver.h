#pragma once
// Moves its object with a tracked pose: the head (the XR avatar's camera) or a hand. The pose is in the
// room, so the object's parent stands for the room's origin. The XR system moves every enabled driver
// right after it polls the runtime and before the controllers' controls report, so an action's callback
// already sees the hand where the controller is.

#include <engine/Component.h>

#include <vector>

namespace xr {

class TrackedPoseDriver;

// The enabled drivers of a World, kept whether or not a headset is there yet.
struct TrackedPoseDrivers {
    std::vector<TrackedPoseDriver*> enabled;
};

class TrackedPoseDriver : public engine::Component {
  public:
    enum class Source { Head, LeftHand, RightHand };

    Source source = Source::Head;

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace xr
