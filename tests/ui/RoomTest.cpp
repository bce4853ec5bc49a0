// The room's colour and the environment object that outlives scene loads.

#include "ui/Environment.h"
#include "ui/PuzzleAnimation.h"

#include <engine/World.h>
#include <render/MeshRenderer.h>

#include <gtest/gtest.h>

#include "support/WorldStepper.h"

namespace {

using testing_support::WorldStepper;

// The test keeps its own pointer to the shared material, so it can tell a colour set on the
// renderer's own material from one that leaks into the template other objects may use.
TEST(Room, AnimateColorSetsTheWallColourOfTheRoomsOwnMaterial) {
    WorldStepper stepper;
    auto world = stepper.MakeWorld("room");
    engine::World::Scope scope(*world);
    auto shared = std::make_shared<render::Material>("Room", "room");
    auto& room = world->CreateObject("Room");
    room.AddComponent<render::MeshRenderer>().SetSharedMaterial(shared);
    auto& animation = room.AddComponent<PuzzleAnimation>();
    animation.room = &room;

    animation.AnimateColor({0.2f, 0.4f, 0.6f, 1});
    const auto& material = room.GetComponent<render::MeshRenderer>()->material();
    EXPECT_EQ(material.GetColor(PuzzleAnimation::kWallColor), (engine::Color{0.2f, 0.4f, 0.6f, 1}));
    EXPECT_FALSE(shared->HasProperty(PuzzleAnimation::kWallColor)) << "the template's material stays";

    // Without an argument the animation picks the colour itself, so the test can only check
    // limits: channels within 0..1 and alpha exactly 1. The reference taken above shows each new
    // colour only while the renderer keeps the same material instance.
    for (int i = 0; i < 20; ++i) {
        animation.AnimateColor();
        const engine::Color c = material.GetColor(PuzzleAnimation::kWallColor);
        for (float channel : {c.r, c.g, c.b}) {
            EXPECT_GE(channel, 0);
            EXPECT_LE(channel, 1);
        }
        EXPECT_EQ(c.a, 1);
    }
}

// Hue runs from 0 to 1, so the primaries lie a third apart: 0 is red, 1/3 green, 2/3 blue. The
// last case has saturation 0, where hue must not matter: value 0.5 gives 0.5 in each channel. The
// tolerance absorbs rounding, since 1/3 has no exact float.
TEST(Room, HsvConvertsAtTheCornersOfTheHueCircle) {
    struct Case {
        float h, s, v;
        engine::Color rgb;
    };
    for (Case c : {Case{0, 1, 1, {1, 0, 0, 1}}, Case{1.0f / 3, 1, 1, {0, 1, 0, 1}},
                   Case{2.0f / 3, 1, 1, {0, 0, 1, 1}}, Case{0.5f, 0, 0.5f, {0.5f, 0.5f, 0.5f, 1}}}) {
        const engine::Color got = ColorFromHsv(c.h, c.s, c.v);
        EXPECT_NEAR(got.r, c.rgb.r, 1e-5) << c.h;
        EXPECT_NEAR(got.g, c.rgb.g, 1e-5) << c.h;
        EXPECT_NEAR(got.b, c.rgb.b, 1e-5) << c.h;
    }
}

TEST(Room, ASecondSceneThatBringsItsOwnEnvironmentEndsUpWithOnlyTheFirst) {
    WorldStepper stepper;
    auto world = stepper.MakeWorld("environment");
    engine::World::Scope scope(*world);
    for (const char* scene : {"First", "Second"}) {
        world->scenes().Register(
            scene, [](engine::World& w) { w.CreateObject("Environment").AddComponent<Environment>(); });
    }
    world->scenes().LoadScene("First");
    stepper.Frame();
    Environment* first = Environment::environment();
    ASSERT_NE(first, nullptr);
    world->scenes().LoadScene("Second");
    // Two frames pass before the count, so the duplicate has to be gone by then, not at the moment
    // of loading.
    stepper.Frame();
    stepper.Frame();
    EXPECT_EQ(Environment::environment(), first);
    EXPECT_EQ(world->FindObjectsOfType<Environment>().size(), 1u);
}

}  // namespace
