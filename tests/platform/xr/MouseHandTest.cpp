// The desktop's stand-in hand: the ray through a pixel and the hand the mouse places on it.

#include "support/TempDir.h"

#include <engine/Transform.h>
#include <engine/World.h>
#include <input/InputSystem.h>
#include <render/Camera.h>
#include <xr/MouseHand.h>
#include <xr/XrSystem.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Room for the rounding of single-precision rotations and normalising; the coordinates compared
// here are at most about 20.
constexpr float kNear = 1e-4f;

void ExpectNear(engine::Vector3 a, engine::Vector3 b, const char* what) {
    EXPECT_NEAR(a.x, b.x, kNear) << what;
    EXPECT_NEAR(a.y, b.y, kNear) << what;
    EXPECT_NEAR(a.z, b.z, kNear) << what;
}

TEST(LookRotation, TurnsForwardOntoTheDirectionKeepingUpUp) {
    // The list includes straight up and straight down, where the direction lies along the up axis
    // and up alone cannot settle the roll. One entry is not of unit length, so the result is
    // compared with the normalised direction.
    const engine::Vector3 directions[] = {{0, 0, 1},           {0, 0, -1}, {1, 0, 0}, {-1, 0, 0},
                                          {0.3f, -0.4f, 0.8f}, {0, 1, 0},  {0, -1, 0}};
    for (engine::Vector3 d : directions) {
        const engine::Quaternion q = xr::LookRotation(d);
        ExpectNear(q * engine::Vector3::forward(), d.normalized(), "forward");
        // When the right axis stays level, the rotation has turned and tilted but not rolled.
        const engine::Vector3 right = q * engine::Vector3::right();
        EXPECT_NEAR(right.y, 0, kNear) << "no roll";
    }
}

TEST(ScreenRay, ThroughTheCentreAndTheEdgesOfTheView) {
    engine::World world({.name = "ray", .dataDir = testing_support::FreshTempDir("ray")});
    engine::World::Scope scope(world);
    engine::GameObject& camera = world.CreateObject("camera");
    camera.transform().SetPosition({0, 0, -20});
    // 90 degrees high on a square view: the top edge is 45 degrees up.
    const xr::Ray centre = xr::ScreenRay(camera.transform(), 90, {49.5f, 49.5f}, 100, 100);
    // On 100 pixels numbered from 0 to 99 the middle is 49.5, so this ray runs straight ahead from
    // the camera's position.
    ExpectNear(centre.origin, {0, 0, -20}, "origin");
    ExpectNear(centre.direction, {0, 0, 1}, "centre");
    // Here y grows upwards. This point is 50 pixels above the middle, half the height, and half of
    // 90 degrees is 45, so the ray rises 1 for each 1 ahead.
    const xr::Ray top = xr::ScreenRay(camera.transform(), 90, {49.5f, 99.5f}, 100, 100);
    ExpectNear(top.direction, engine::Vector3{0, 1, 1}.normalized(), "top edge");
}

TEST(MouseHand, TheMousePlacesTheHandOnItsRayAndItsButtonIsTheTrigger) {
    engine::World world({.name = "mouse", .dataDir = testing_support::FreshTempDir("mouse")});
    engine::World::Scope scope(world);
    engine::GameObject& room = world.CreateObject("room");
    // The room is moved off the origin so that room and world coordinates differ: the expected
    // hand at (20, 0, 20) in the room is at (20, 0, 0) in the world.
    room.transform().SetPosition({0, 0, -20});
    engine::GameObject& eye = world.CreateObject("eye");
    eye.transform().SetParent(&room.transform(), false);
    auto& camera = eye.AddComponent<render::Camera>();
    camera.fieldOfView = 90;
    xr::SimulatedRuntime sim;
    const render::Camera* eye_ = &camera;
    // The camera comes from a function instead of a fixed reference, and 20 is the distance ahead
    // at which the hand is placed. The mouse is set only after this call, so the hand has to pick
    // up later values.
    xr::FollowMouse(
        sim, world, xr::Hand::Right, [eye_] { return eye_; }, 20);
    input::InputSystem& input = input::InputSystem::Of(world);
    input.SetScreenSize(100, 100);
    input.SetControl(*input.mouse().Find("position"), input::InputValue::Vec2(99.5f, 49.5f));
    input.SetControl(*input.mouse().Find("leftButton"),
                     input::InputValue::Float(1, input::ControlType::Button));
    const xr::FrameState state = sim.Poll();
    const xr::ControllerState& hand = state.hand(xr::Hand::Right);
    // The right edge at 45 degrees, 20 ahead: 20 to the right, in the room (the camera's parent).
    ExpectNear(hand.pose.position, {20, 0, 20}, "on the ray at the depth");
    // The depth is measured straight ahead, not along the slanted ray: the hand is 20 ahead and 20
    // to the side, about 28.3 from the eye.
    ExpectNear(hand.pose.forward(), engine::Vector3{1, 0, 1}.normalized(), "pointing along it");
    EXPECT_EQ(hand.trigger, 1);
    EXPECT_EQ(state.hand(xr::Hand::Left).pose.position, xr::SimulatedRuntime::kLeftRest) << "the other rests";

    // A click that begins and ends between two polls is held for one.
    const auto button = [&](float v) {
        input.SetControl(*input.mouse().Find("leftButton"),
                         input::InputValue::Float(v, input::ControlType::Button));
    };
    button(0);
    EXPECT_EQ(sim.Poll().hand(xr::Hand::Right).trigger, 0);
    // Press and release both happen before the next poll. That poll still reports 1 and the one
    // after it 0; if only the latest state were read, so short a click would be lost.
    button(1);
    button(0);
    EXPECT_EQ(sim.Poll().hand(xr::Hand::Right).trigger, 1);
    EXPECT_EQ(sim.Poll().hand(xr::Hand::Right).trigger, 0);
}

}  // namespace
