#pragma once
// What a headset's runtime reports each frame: whether a session runs and has the user's focus, the head
// and the two tracked controllers. Poses are in the room (the tracking space): metres from the room's
// origin, +y up, the user looking along +z at the start.

#include <engine/Math.h>

#include <array>
#include <string_view>

namespace xr {

enum class Hand { Left = 0, Right = 1 };
constexpr std::array<Hand, 2> kHands = {Hand::Left, Hand::Right};

// The device usage the input layer's bindings name a hand's controller by.
constexpr std::string_view UsageOf(Hand hand) {
    return hand == Hand::Left ? "LeftHand" : "RightHand";
}

struct Pose {
    engine::Vector3 position;
    engine::Quaternion rotation;

    // The direction the pose points along (its +z).
    engine::Vector3 forward() const { return rotation * engine::Vector3::forward(); }
};

struct ControllerState {
    bool tracked = false;
    Pose pose;
    float trigger = 0;  // 0..1
    float grip = 0;     // 0..1
    bool primaryButton = false;
    bool secondaryButton = false;
};

struct FrameState {
    bool sessionRunning = false;
    // Input reaches the application only while it has the focus (no system menu over it).
    bool focused = false;
    Pose head;
    std::array<ControllerState, 2> hands;  // by Hand

    ControllerState& hand(Hand h) { return hands[static_cast<int>(h)]; }
    const ControllerState& hand(Hand h) const { return hands[static_cast<int>(h)]; }
};

// One haptic pulse as it went to a controller.
struct HapticImpulse {
    Hand hand = Hand::Right;
    float amplitude = 0;  // 0..1
    float seconds = 0;
    bool operator==(const HapticImpulse&) const = default;
};

}  // namespace xr
