// Devices that come and go: game controllers as SDL virtual joysticks of controller type (plugged and
// unplugged while actions are under way), and the XR controllers that the XR layer feeds.

#include "InputRig.h"

#include "support/VirtualGamepad.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace input_test;
using Lines = std::vector<std::string>;

using testing_support::VirtualGamepad;

int Gamepads(input::InputSystem& s) {
    int n = 0;
    for (auto* d : s.devices())
        n += d->kind() == input::DeviceKind::Gamepad;
    return n;
}

TEST(Gamepad, HotPlugsAndItsStickPassesTheRadialDeadZone) {
    Rig rig({"move"});
    VirtualGamepad pad;
    ASSERT_TRUE(pad.attached()) << SDL_GetError();
    Pump(rig.system);
    ASSERT_EQ(Gamepads(rig.system), 1);

    // Within 0.125 of rest nothing moves; from there to 0.925 the length is rescaled to [0, 1].
    pad.Stick(0.1f, 0);
    EXPECT_EQ(rig.Run({Frame()}), Lines{});
    pad.Stick(0, 0.525f);
    EXPECT_EQ(rig.Run({Frame()}), (Lines{"move started (0,0.5) <Gamepad>/leftStick",
                                         "move performed (0,0.5) <Gamepad>/leftStick"}));
    pad.Stick(0.6f, 0.8f);
    EXPECT_EQ(rig.Run({Frame()}), (Lines{"move performed (0.6,0.8) <Gamepad>/leftStick"}));

    // Unplugged while pushed: the move is canceled, and nothing follows from the gone pad.
    pad.Unplug();
    EXPECT_EQ(rig.Run({Frame()}), (Lines{"move canceled (0,0) <Gamepad>/leftStick"}));
    EXPECT_EQ(Gamepads(rig.system), 0);
}

TEST(Gamepad, TheMostActuatedControlDrivesAnAction) {
    Rig rig({"move"});
    VirtualGamepad pad;
    Pump(rig.system);
    pad.Stick(0.525f, 0);
    rig.Run({Frame()});
    // W pushes harder than the half-pushed stick and takes over; let go, the stick drives again.
    EXPECT_EQ(rig.Run({Key(SDL_SCANCODE_W, true), Key(SDL_SCANCODE_W, false)}),
              (Lines{"move performed (0,1) <Keyboard>/w", "move performed (0.5,0) <Gamepad>/leftStick"}));
}

TEST(Gamepad, ButtonsDpadAndTheSchemeLessStartButton) {
    Rig rig({"next", "previous", "peak", "settings", "click"});
    // The Desktop scheme: the pad's own bindings are out, but start has no group and still counts.
    rig.controls.SetBindingMask("Desktop");
    VirtualGamepad pad;
    Pump(rig.system);
    pad.Button(SDL_CONTROLLER_BUTTON_Y, true);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    pad.Button(SDL_CONTROLLER_BUTTON_START, true);
    EXPECT_EQ(rig.Run({Frame()}), (Lines{"settings performed 1 <Gamepad>/start"}));
    pad.Button(SDL_CONTROLLER_BUTTON_START, false);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    rig.Run({Frame()});

    rig.controls.SetBindingMask("Gamepad");
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, true);
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    // SDL reports the buttons in its own order, south first.
    EXPECT_EQ(rig.Run({Frame()}),
              (Lines{"click started 1 <Gamepad>/buttonSouth", "click performed 1 <Gamepad>/buttonSouth",
                     "next started 1 <Gamepad>/dpad/right", "next performed 1 <Gamepad>/dpad/right"}));
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    EXPECT_EQ(rig.Run({Frame()}),
              (Lines{"previous started 1 <Gamepad>/dpad/left", "previous performed 1 <Gamepad>/dpad/left",
                     "next canceled 0 <Gamepad>/dpad/right"}));
}

TEST(XRController, HandsByUsageAndEachOwnerToItsOwnDevices) {
    Rig rig({"click", "next", "trigger", "pointer", "peak"});
    input::InputSystem& s = rig.system;
    input::Device& left = s.AddDevice("OculusTouchController", "LeftHand");
    input::Device& right = s.AddDevice("OculusTouchController", "RightHand");
    auto press = [&](input::Device& d, const char* control, float v) {
        s.SetControl(*d.Find(control), input::InputValue::Float(v));
    };

    // "click" is the right hand's trigger; "trigger" either hand's; "next" either primary button.
    press(left, "triggerPressed", 1);
    press(right, "primaryButton", 1);
    s.SetControl(*right.Find("devicePosition"), input::InputValue::Vec3(0.5f, 1.5f, -0.25f));
    EXPECT_EQ(rig.log,
              (Lines{"trigger started 1 <OculusTouchController>{LeftHand}/triggerPressed",
                     "trigger performed 1 <OculusTouchController>{LeftHand}/triggerPressed",
                     "next started 1 <OculusTouchController>{RightHand}/primaryButton",
                     "next performed 1 <OculusTouchController>{RightHand}/primaryButton",
                     "pointer started (0.5,1.5,-0.25) <OculusTouchController>{RightHand}/devicePosition",
                     "pointer performed (0.5,1.5,-0.25) <OculusTouchController>{RightHand}/devicePosition"}));
    press(left, "triggerPressed", 0);
    press(right, "primaryButton", 0);

    // A hand's own controls: the left hand's set hears its controller only.
    input::PuzzlerControls leftHand(s);
    rig.Watch(leftHand, {"trigger"}, "left: ");
    leftHand.SetDevices(std::vector<int>{left.id()});
    leftHand.Enable();
    rig.log.clear();
    press(right, "triggerPressed", 1);
    press(left, "triggerPressed", 1);
    EXPECT_EQ(rig.log, (Lines{"click started 1 <OculusTouchController>{RightHand}/triggerPressed",
                              "click performed 1 <OculusTouchController>{RightHand}/triggerPressed",
                              "trigger started 1 <OculusTouchController>{RightHand}/triggerPressed",
                              "trigger performed 1 <OculusTouchController>{RightHand}/triggerPressed",
                              "left: trigger started 1 <OculusTouchController>{LeftHand}/triggerPressed",
                              "left: trigger performed 1 <OculusTouchController>{LeftHand}/triggerPressed"}));

    // A controller of another make is an XRController still, but not the grip of binding 34.
    input::Device& other = s.AddDevice("XRController", "RightHand");
    rig.log.clear();
    press(other, "gripPressed", 1);
    EXPECT_EQ(rig.log, Lines{});
}

// An analog trigger read as a button: pressed from 0.5, let go below the release point only.
TEST(XRController, AnalogButtonPressesAtThePressPointWithoutChatter) {
    Rig rig({"peak"});
    input::Device& hand = rig.system.AddDevice("OculusTouchController", "RightHand");
    for (float v : {0.3f, 0.5f, 0.45f, 0.6f, 0.4f, 0.2f, 0.7f})
        rig.system.SetControl(*hand.Find("gripPressed"), input::InputValue::Float(v));
    const std::string grip = " <OculusTouchController>{RightHand}/gripPressed";
    EXPECT_EQ(rig.log,
              (Lines{"peak started 0.5" + grip, "peak performed 0.5" + grip, "peak canceled 0" + grip,
                     "peak started 0.7" + grip, "peak performed 0.7" + grip}));
}

}  // namespace
