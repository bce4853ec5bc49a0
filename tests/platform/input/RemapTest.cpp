// The player's remapped bindings: applied at once to every set of actions, kept in the data folder for
// the next run, refused when they name no control that fits, and a damaged file kept aside.

#include "InputRig.h"

#include <engine/AtomicFile.h>
#include <engine/World.h>

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace input_test;
using Lines = std::vector<std::string>;

// Checks rebinding through the callbacks that key presses give afterwards. A GameRun opens a World
// on a data folder, and building another on the same folder stands for the next start of the game.
// Bind and Unbind take the shared asset and a binding's number or id, and return an empty string
// on success. Number n is bindings[n - 1], so 18 is a click binding and 40 the one for settings.
// Press then shows which keys still act.
const input::ActionAsset& Asset() {
    return *input::PuzzlerControls::SharedAsset();
}

// One run of the game: a World on the data folder, its input system and one watched set of actions.
struct GameRun {
    // The order matters: system and controls are built from world, and subscriptions, declared
    // last, go first, before the log their handlers write to.
    engine::World world;
    input::InputSystem& system;
    input::PuzzlerControls controls;
    Lines log;
    std::vector<engine::Subscription> subscriptions;

    explicit GameRun(const std::filesystem::path& dataDir)
        : world(engine::WorldOptions{.name = "run", .dataDir = dataDir}),
          system(input::InputSystem::Of(world)),
          controls(system) {
        // Performed alone is watched: a full click gives one line, while settings gives two, with
        // 1 on the press and 0 on the release.
        for (auto* a : {&controls.puzzle().click(), &controls.puzzle().settings()})
            subscriptions.push_back(
                a->OnPerformed([this](const input::CallbackContext& c) { log.push_back(Describe(c)); }));
        controls.Enable();
    }
    Lines Press(SDL_Scancode key) {
        log.clear();
        for (auto e : {Key(key, true), Key(key, false)})
            SDL_PushEvent(&e);
        // No frame marker is pushed, so Pump feeds the two events without calling Update; the
        // callbacks come from the events themselves.
        Pump(system);
        return log;
    }
};

TEST(Remap, WorksAtOnceForEverySetAndAfterARestart) {
    auto dir = testing_support::FreshTempDir("remap");
    {
        GameRun run(dir);
        input::PuzzlerControls other(run.system);  // made before the remap, rebound by it all the same
        other.Enable();
        int otherClicks = 0;
        auto sub = other.puzzle().click().OnPerformed([&](auto&) { ++otherClicks; });
        ASSERT_EQ(run.system.Bind(Asset(), "18", "<Keyboard>/e"), "");
        EXPECT_EQ(run.Press(SDL_SCANCODE_E), Lines{"click performed 1 <Keyboard>/e"});
        EXPECT_EQ(run.Press(SDL_SCANCODE_SPACE), Lines{});
        // One click from E and none from Space: the other set lost the old key as well as gaining
        // the new one.
        EXPECT_EQ(otherClicks, 1);
        // By id, an unbinding.
        ASSERT_EQ(run.system.Unbind(Asset(), Asset().maps[0].bindings[39].id), "");
        EXPECT_EQ(run.Press(SDL_SCANCODE_ESCAPE), Lines{});
    }
    {
        GameRun again(dir);
        EXPECT_EQ(again.Press(SDL_SCANCODE_E), Lines{"click performed 1 <Keyboard>/e"});
        EXPECT_EQ(again.Press(SDL_SCANCODE_ESCAPE), Lines{});
        ASSERT_EQ(again.system.ResetBindings(), "");
        EXPECT_EQ(again.Press(SDL_SCANCODE_SPACE), Lines{"click performed 1 <Keyboard>/space"});
    }
    GameRun third(dir);
    // The reset was saved too: Escape, unbound in the first run, works again after another start.
    EXPECT_EQ(third.Press(SDL_SCANCODE_ESCAPE),
              (Lines{"settings performed 1 <Keyboard>/escape", "settings performed 0 <Keyboard>/escape"}));
}

TEST(Remap, APathNamingNoFittingControlIsRefusedAndChangesNothing) {
    auto dir = testing_support::FreshTempDir("remap-refused");
    GameRun run(dir);
    struct Case {
        const char *binding, *path, *error;
    };
    // Bindings are numbered 1 to 43, so 0 and 44 fall just outside. Number 1 is a composite,
    // number 2 a part that takes a button or axis, and 16 takes a 2D vector.
    const Case cases[] = {
        {"1", "<Keyboard>/e", "is a composite"},
        {"2", "<Mouse>/position", "names no control that gives a button or axis"},
        {"16", "<Keyboard>/e", "names no control that gives a 2D vector"},
        {"18", "<Keyboard>/nokey", "names no control of any device"},
        {"18", "Keyboard/e", "is not a control path"},
        {"0", "<Keyboard>/e", "no binding is numbered"},
        {"44", "<Keyboard>/e", "no binding is numbered"},
        {"not-an-id", "<Keyboard>/e", "no binding is numbered"},
    };
    for (auto& c : cases) {
        std::string why = run.system.Bind(Asset(), c.binding, c.path);
        EXPECT_NE(why.find(c.error), std::string::npos) << c.binding << " " << c.path << ": " << why;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "bindings.json"));
    EXPECT_EQ(run.Press(SDL_SCANCODE_SPACE), Lines{"click performed 1 <Keyboard>/space"});
}

TEST(Remap, ADamagedFileIsKeptAsideWithALineAndTheDefaultsApply) {
    const std::string clickId = Asset().maps[0].bindings[17].id;
    const std::string upId = Asset().maps[0].bindings[1].id;  // a composite's part: a button or axis
    // From unreadable to nearly right: no JSON, the wrong top-level type, an id that is a number,
    // an unknown id, a 2D control for a button or axis, and one id listed twice.
    const std::string contents[] = {
        "not json",
        "[]",
        R"({"bindings": [{"id": 18, "path": "<Keyboard>/e"}]})",
        R"({"bindings": [{"id": "no-such-binding", "path": "<Keyboard>/e"}]})",
        R"({"bindings": [{"id": ")" + upId + R"(", "path": "<Mouse>/delta"}]})",
        R"({"bindings": [{"id": ")" + clickId + R"(", "path": "<Keyboard>/e"}, {"id": ")" + clickId +
            R"(", "path": "<Keyboard>/f"}]})",
    };
    for (auto& text : contents) {
        auto dir = testing_support::FreshTempDir("remap-damaged");
        engine::WriteFileAtomically(dir / "bindings.json", text);
        // Capture starts before the GameRun because the damage is reported while that is being
        // built.
        testing::internal::CaptureStderr();
        GameRun run(dir);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("not applied"), std::string::npos) << text;
        EXPECT_NE(err.find("bindings.json.damaged"), std::string::npos) << text;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(engine::ReadWholeFile(dir / "bindings.json.damaged"), text);
        EXPECT_FALSE(std::filesystem::exists(dir / "bindings.json"));
        EXPECT_EQ(run.Press(SDL_SCANCODE_SPACE), Lines{"click performed 1 <Keyboard>/space"}) << text;
    }
}

TEST(Remap, AnUnsavedOverrideLastsThisRunOnly) {
    auto dir = testing_support::FreshTempDir("remap-unsaved");
    GameRun run(dir);
    run.system.SetUnsavedOverride(Asset().maps[0].bindings[17].id, "<Keyboard>/f");
    EXPECT_EQ(run.Press(SDL_SCANCODE_F), Lines{"click performed 1 <Keyboard>/f"});
    // This bind saves number 40; the override on number 18 must not be saved along with it. The
    // next run shows that, with Space clicking again.
    ASSERT_EQ(run.system.Bind(Asset(), "40", "<Keyboard>/q"), "");
    GameRun next(dir);
    EXPECT_EQ(next.Press(SDL_SCANCODE_SPACE), Lines{"click performed 1 <Keyboard>/space"});
}

}  // namespace
