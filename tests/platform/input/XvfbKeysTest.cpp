// Keys typed on a real X server: a window of SDL's X11 driver under Xvfb, keys sent by xdotool, and the
// actions they give through the input system, by scancode as the keyboard reports them.

#include "InputRig.h"

#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

// SDL's X11 driver starts libdbus, which keeps its allocations until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

using namespace std::chrono_literals;
using namespace input_test;
using testing_support::ChildProcess;
using testing_support::RunProgram;

// The program's full path, or empty when it is not installed.
std::string Find(const std::string& program) {
    auto r = RunProgram("/bin/sh", {"-c", "command -v " + program});
    return r.status == 0 ? r.out.substr(0, r.out.find('\n')) : "";
}

TEST(XvfbKeys, TypedKeysGiveTheirActions) {
    const std::string xvfbPath = Find("Xvfb"), xdotool = Find("xdotool");
    if (xvfbPath.empty() || xdotool.empty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    // Xvfb picks a free display and names it on standard output.
    ChildProcess xvfb(xvfbPath, {"-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"});
    auto started = std::chrono::steady_clock::now();
    while (xvfb.Stdout().find('\n') == std::string::npos && xvfb.Running() &&
           std::chrono::steady_clock::now() - started < 10s)
        std::this_thread::sleep_for(20ms);
    ASSERT_NE(xvfb.Stdout().find('\n'), std::string::npos) << xvfb.Stderr();
    const std::string display = ":" + std::to_string(std::stoi(xvfb.Stdout()));
    ::setenv("DISPLAY", display.c_str(), 1);

    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("input keys", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    {
        input::InputSystem system;
        input::PuzzlerControls controls(system);
        std::vector<std::string> log;
        std::vector<engine::Subscription> subs;
        for (auto* a : {&controls.puzzle().move(), &controls.puzzle().settings(), &controls.puzzle().click()})
            for (auto phase : {input::Phase::Started, input::Phase::Performed, input::Phase::Canceled})
                subs.push_back(a->Subscribe(phase, [&](const input::CallbackContext& c) {
                    std::string line = Describe(c);
                    log.push_back(line.substr(0, line.rfind(' ')));  // the value, without the control
                }));
        controls.Enable();

        auto pumpFor = [&](std::chrono::milliseconds span, size_t until) {
            auto end = std::chrono::steady_clock::now() + span;
            while (std::chrono::steady_clock::now() < end && log.size() < until) {
                Pump(system);
                std::this_thread::sleep_for(10ms);
            }
        };
        pumpFor(500ms, 0);  // the window is mapped and shown
        std::vector<std::string> env = {"DISPLAY=" + display};
        auto typed = RunProgram(
            xdotool, {"mousemove", "160", "120", "key", "--delay", "30", "w", "d", "space", "Escape"}, "",
            env, 10s);
        ASSERT_EQ(typed.status, 0) << typed.err;
        pumpFor(5s, 11);
        EXPECT_EQ(log, (std::vector<std::string>{"move started (0,1)", "move performed (0,1)",
                                                 "move canceled (0,0)", "move started (1,0)",
                                                 "move performed (1,0)", "move canceled (0,0)",
                                                 "click started 1", "click performed 1", "click canceled 0",
                                                 "settings performed 1", "settings performed 0"}));
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

}  // namespace
