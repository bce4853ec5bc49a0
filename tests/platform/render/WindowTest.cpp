// The game window under Xvfb with openbox: closing quits with status 0, focus reaches the application,
// keys go to the UI first and to the input handlers only when the UI does not want them
// (releases always pass), F11 toggles fullscreen, the cursor state is applied, and the window's
// choices are remembered for the next start.

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <engine/World.h>
#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>
#include <window/Window.h>

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Kind = window::InputEvent::Kind;

// Each test gets its own display, an empty data directory, a World on a virtual clock and a window
// opened in it. Tests push SDL events and tick the World, which pumps them; key events that get as
// far as the fixture's handler are collected in passed.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with an empty scope and a null world.
        ASSERT_FALSE(display.display().empty()) << display.stderr();
        dir = testing_support::FreshTempDir("window");
        world = MakeWorld();
        scope.emplace(*world);
        win = &window::Window::Open(*world, window::WindowSettings::Load(world->prefs()));
        // Returning false leaves the event unclaimed, so recording it does not keep it from later
        // handlers or from the World's actions.
        win->AddInputHandler([this](const window::InputEvent& e) {
            if (e.kind == Kind::KeyDown || e.kind == Kind::KeyUp)
                passed.push_back(e);
            return false;
        });
        // One frame runs before the test body, so tests count and compare from a window that has
        // already ticked.
        world->Tick();
    }
    void TearDown() override {
        // The scope refers to the World and has to end before the World goes.
        scope.reset();
        world.reset();
    }
    // Every World made here uses the same directory, so a second one made after the first is gone
    // finds the preferences the first one left.
    std::unique_ptr<engine::World> MakeWorld() {
        engine::WorldOptions o;
        o.clock = std::make_shared<engine::VirtualClock>();
        o.dataDir = dir;
        return std::make_unique<engine::World>(std::move(o));
    }
    // The event only enters SDL's queue; handlers see it at the next Tick. The scancode is looked
    // up from the key, so both fields name the same key.
    static void Key(SDL_Keycode key, bool down, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }
    // Frames of the window until the condition holds or a few seconds of real time pass.
    template <class F>
    bool Until(F&& condition) {
        // The limit is in real time because the World's clock is virtual and the window manager is
        // another process that needs real time to answer. The condition is tried once more after
        // the loop, so a change made by the last tick still counts.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition() && std::chrono::steady_clock::now() < end) {
            world->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }

    // Declared first and so destroyed last: the World and its window are gone before the display
    // they are on.
    testing_support::XvfbDisplay display{true};
    std::filesystem::path dir;
    std::unique_ptr<engine::World> world;
    std::optional<engine::World::Scope> scope;
    // Borrowed from the World, so it must not be used once world has been reset.
    window::Window* win = nullptr;
    std::vector<window::InputEvent> passed;
};

TEST_F(WindowTest, CloseQuitsWithStatusZeroAndFocusReachesTheApplication) {
    std::vector<bool> focus;
    auto sub = world->application().focusChanged.Subscribe([&](bool f) { focus.push_back(f); });
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    // SDL_PushEvent copies the event, so the same struct can be altered and pushed again. One Tick
    // delivers both, in the order they were pushed.
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&e);
    world->Tick();
    EXPECT_EQ(focus, (std::vector<bool>{false, true}));
    EXPECT_TRUE(world->application().focused);

    // Cleared first, so that nothing of the window event remains in the quit event.
    e = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    world->Tick();
    EXPECT_TRUE(world->QuitRequested());
    EXPECT_EQ(world->application().exitCode, 0);
}

TEST_F(WindowTest, KeysTheUiWantsStayThereButTheirReleasesPassOn) {
    Key(SDLK_a, true);
    Key(SDLK_a, false);
    world->Tick();
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].kind, Kind::KeyDown);
    EXPECT_EQ(passed[0].key, "a");
    EXPECT_EQ(passed[1].kind, Kind::KeyUp);

    // A text field with the keyboard focus: the UI wants the keys.
    static char text[32] = "";
    // The drawer captures nothing and runs each frame after this, which is why the text buffer it
    // writes to is static.
    win->AddUiDrawer([] {
        ImGui::SetNextWindowFocus();
        ImGui::Begin("field");
        ImGui::SetKeyboardFocusHere();
        ImGui::InputText("text", text, sizeof text);
        ImGui::End();
    });
    // ImGui settles focus and its wish for the keyboard from one frame to the next, so the field
    // needs a few frames before WantCaptureKeyboard is set.
    for (int i = 0; i < 3; ++i)
        world->Tick();
    ASSERT_TRUE(ImGui::GetIO().WantCaptureKeyboard);
    passed.clear();
    // The press goes to the text field alone. The release still passes, so a key that was pressed
    // before the UI took the keyboard cannot stay held in the game.
    Key(SDLK_b, true);
    Key(SDLK_b, false);
    world->Tick();
    ASSERT_EQ(passed.size(), 1u) << "only the release";
    EXPECT_EQ(passed[0].kind, Kind::KeyUp);
    EXPECT_EQ(passed[0].key, "b");
}

// The pump gives the World's actions what the game's handlers leave, releases and focus.
TEST_F(WindowTest, TheActionsHearWhatTheHandlersLeaveAndLetGoOnFocusLoss) {
    // Returning true claims the event, so the press of escape never gets to the settings action.
    win->AddInputHandler([](const window::InputEvent& e) { return e.key == "escape"; });
    input::PuzzlerControls controls(input::InputSystem::Of(*world));
    std::vector<std::string> heard;
    std::vector<engine::Subscription> subs;
    // Two actions with three phases each make six subscriptions, all writing to one list, so the
    // order between the actions is checked as well.
    for (input::Action* a : {&controls.puzzle().move(), &controls.puzzle().settings()})
        for (auto phase : {input::Phase::Started, input::Phase::Performed, input::Phase::Canceled})
            subs.push_back(a->Subscribe(phase, [&](const input::CallbackContext& c) {
                heard.push_back(c.action().name() + " " + std::string(input::ToString(c.phase())));
            }));
    controls.Enable();
    Key(SDLK_w, true);
    Key(SDLK_w, false);
    Key(SDLK_ESCAPE, true);  // kept by the game's handler: its release changes nothing
    Key(SDLK_ESCAPE, false);
    // Left held on purpose: with no release pushed, only the loss of focus can cancel this move.
    Key(SDLK_d, true);
    world->Tick();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&e);
    world->Tick();
    // The first three entries come from pressing and releasing w. Then d adds started and
    // performed in the same tick, and the focus loss in the next tick adds the last canceled.
    // Escape adds nothing, neither for its press nor for its release.
    EXPECT_EQ(heard, (std::vector<std::string>{"move started", "move performed", "move canceled",
                                               "move started", "move performed", "move canceled"}));
}

TEST_F(WindowTest, F11TogglesFullscreenAndTheChoiceHoldsOnTheNextStart) {
    Key(SDLK_F11, true);
    Key(SDLK_F11, false);
    world->Tick();
    EXPECT_TRUE(win->fullscreen());
    // The flag changes within the tick, but the new size arrives only when the window system has
    // resized the window, so it is waited for.
    EXPECT_TRUE(Until([&] { return win->drawableWidth() == 1280; })) << "fullscreen on a 1280x720 screen";
    // Only the press is ruled out; the release of F11 may be in the list, since releases pass.
    for (const auto& e : passed)
        EXPECT_FALSE(e.kind == Kind::KeyDown && e.key == "f11") << "the window's own key is not passed on";
    win->SetFrameCap(30);
    EXPECT_EQ(world->application().targetFrameRate, 30);

    // The first World is closed before the next one reads the same directory. No window is opened
    // in the next World, so the values can come only from the stored preferences.
    scope.reset();
    world.reset();
    auto next = MakeWorld();
    const window::WindowSettings s = window::WindowSettings::Load(next->prefs());
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.frameCap, 30);
}

TEST_F(WindowTest, TheCursorStateIsAppliedEachFrame) {
    engine::CursorState& cursor = world->application().cursor;
    // The first two fields are what the game asks for; the other three are what SDL must report
    // after one tick.
    struct Case {
        engine::CursorLockMode mode;
        bool visible;
        bool relative, grabbed, shown;
    };
    // A locked cursor is hidden even when visible is true, as the first row shows, and is held by
    // relative mode instead of a grab. The rows run on one window, so each also checks that the
    // state of the row before is undone.
    for (Case c : {Case{engine::CursorLockMode::Locked, true, true, false, false},
                   Case{engine::CursorLockMode::Confined, true, false, true, true},
                   Case{engine::CursorLockMode::None, false, false, false, false},
                   Case{engine::CursorLockMode::None, true, false, false, true}}) {
        cursor = {c.mode, c.visible};
        world->Tick();
        EXPECT_EQ(SDL_GetRelativeMouseMode() == SDL_TRUE, c.relative) << int(c.mode);
        // The grab belongs to a window. When the mouse is over none, the window of the current GL
        // context is asked.
        EXPECT_EQ(SDL_GetWindowGrab(SDL_GetMouseFocus() ? SDL_GetMouseFocus() : SDL_GL_GetCurrentWindow()) ==
                      SDL_TRUE,
                  c.grabbed)
            << int(c.mode);
        EXPECT_EQ(SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE, c.shown) << int(c.mode);
    }
}

TEST_F(WindowTest, AMinimisedWindowStopsDrawingButNotTheLoop) {
    const auto drawn = win->framesDrawn();
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&e);
    // Taken after the event is pushed but before any tick, so both ticks below count: the frame
    // number rises by two while the drawn frames stay as they were.
    const auto frames = world->time().frameCount;
    world->Tick();
    world->Tick();
    EXPECT_EQ(win->framesDrawn(), drawn);
    EXPECT_EQ(world->time().frameCount, frames + 2);
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    SDL_PushEvent(&e);
    world->Tick();
    EXPECT_EQ(win->framesDrawn(), drawn + 1);
}

// Driven from outside as a player's desktop would: openbox resizes the window and closes it on Alt+F4.
TEST_F(WindowTest, TheWindowManagersResizeAndAltF4ReachTheGame) {
    const std::string title = win->settings().title;
    // The search waits until a window with this title exists, and %1 stands for the window it
    // found. The World does not tick while the program runs, so the new size shows up only in the
    // frames of Until below.
    auto resize = testing_support::RunProgram(
        "/usr/bin/xdotool", {"search", "--sync", "--name", title, "windowsize", "%1", "800", "600"});
    ASSERT_EQ(resize.status, 0) << resize.err;
    EXPECT_TRUE(Until([&] { return win->settings().width == 800 && win->settings().height == 600; }))
        << win->settings().width << "x" << win->settings().height;

    // The window has to be the active one before the keys are sent, hence the second --sync, which
    // waits for the activation.
    auto close = testing_support::RunProgram(
        "/usr/bin/xdotool",
        {"search", "--sync", "--name", title, "windowactivate", "--sync", "%1", "key", "alt+F4"});
    ASSERT_EQ(close.status, 0) << close.err;
    EXPECT_TRUE(Until([&] { return world->QuitRequested(); }));
    EXPECT_EQ(world->application().exitCode, 0);

    scope.reset();
    world.reset();
    // The temporary World lives to the end of this statement, long enough for Load to read from
    // it; the settings are kept by value.
    const window::WindowSettings next = window::WindowSettings::Load(MakeWorld()->prefs());
    EXPECT_EQ(next.width, 800) << "the size is remembered";
    EXPECT_EQ(next.height, 600);
}

}  // namespace
