// The scene fader on the virtual clock: Fade completes after its two seconds with or without a fader, the
// overlay follows the request, requests from start-up code reach it, and a new scene starts clear.

#include "core/SceneFade.h"
#include "ui/SceneFader.h"

#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/WorldStepper.h"

namespace {

using testing_support::WorldStepper;

class SceneFaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world = stepper.MakeWorld("fader");
        scope.emplace(*world);
        SceneFader::Install(*world);
        world->scenes().Register("Next", [](engine::World&) {});
    }
    void TearDown() override {
        scope.reset();
        world.reset();
    }
    WorldStepper stepper;
    std::unique_ptr<engine::World> world;
    std::optional<engine::World::Scope> scope;
};

TEST_F(SceneFaderTest, FadeCompletesAfterTwoSecondsEvenWithNoFaderOnScreen) {
    bool done = false;
    auto& o = world->CreateObject("Caller");
    struct Caller : engine::Component {};
    auto& c = o.AddComponent<Caller>();
    c.StartRoutine([](bool& d) -> engine::Task<> {
        co_await SceneFader::Fade(true);
        d = true;
    }(done));
    stepper.Seconds(SceneFader::kFadeSeconds - 0.1);
    EXPECT_FALSE(done);
    stepper.Seconds(0.2);
    EXPECT_TRUE(done);
    EXPECT_TRUE(SceneFader::Current().faded);
}

TEST_F(SceneFaderTest, TheOverlayFollowsRequestsAndANewSceneStartsClear) {
    SceneFade::Request(*world, true);
    EXPECT_TRUE(SceneFader::Current().faded);
    for (int i = 0; i < 3; ++i)
        SceneFader::Animate(SceneFader::kOverlaySeconds / 2);
    EXPECT_FLOAT_EQ(SceneFader::Current().shownAlpha, 1);

    world->scenes().LoadScene("Next");
    stepper.Frame();
    EXPECT_FALSE(SceneFader::Current().faded);
    EXPECT_FLOAT_EQ(SceneFader::Current().shownAlpha, 0);
}

}  // namespace
