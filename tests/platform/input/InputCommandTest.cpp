// `puzzler input`, run as players and operators run it.

#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// Starts the built executable as a child process and judges it by exit status, JSON lines on
// standard output and text on standard error. A Puzzler keeps one temporary data folder for all
// its calls, so what one process saves the next one reads. MonitorRun starts the monitor on a
// virtual display, waits for its window by this title, sends input with xdotool and waits for the
// exit, after which the tests parse the output. They must look at skipped before they touch the
// monitor.
constexpr const char* kMonitorTitle = "puzzler input monitor";  // the monitor window's title

using testing_support::RunProgram;

struct Puzzler {
    std::filesystem::path dir = testing_support::FreshTempDir("input-command");
    testing_support::RunResult operator()(std::vector<std::string> args) const {
        // The options go in front of the subcommand: {"bindings"} becomes --data-dir DIR input
        // bindings. args is taken by value, so the caller's list stays as it was.
        args.insert(args.begin(), {"--data-dir", dir.string(), "input"});
        return RunProgram(PUZZLER_EXECUTABLE, args);
    }
};

// Parses one JSON document per line. A blank or malformed line makes parse throw, which fails the
// test; empty output gives an empty list.
std::vector<nlohmann::json> Lines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

TEST(InputCommand, ListsBindsUnbindsAndResets) {
    Puzzler puzzler;
    auto listed = puzzler({"bindings"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    auto lines = Lines(listed.out);
    ASSERT_EQ(lines.size(), 43u);
    // Comparing whole dumps also catches a missing or extra field; nlohmann sorts the keys, so
    // their order does not matter. The id is copied from the line itself, so its value is not
    // checked here.
    EXPECT_EQ(
        lines[39].dump(),
        nlohmann::json::parse(R"({"action":"settings","default":"<Keyboard>/escape","id":")" +
                              lines[39]["id"].get<std::string>() + R"(","n":40,"path":"<Keyboard>/escape"})")
            .dump());

    auto bound = puzzler({"bind", "40", "<Keyboard>/q"});
    ASSERT_EQ(bound.status, 0) << bound.err;
    EXPECT_EQ(Lines(bound.out).at(0)["path"], "<Keyboard>/q");
    // Bindings go by number or by id. Numbers start at 1, so lines[17] is number 18, as lines[39]
    // is number 40.
    auto unbound = puzzler({"unbind", lines[17]["id"].get<std::string>()});
    ASSERT_EQ(unbound.status, 0) << unbound.err;
    lines = Lines(puzzler({"bindings"}).out);
    EXPECT_EQ(lines[39]["path"], "<Keyboard>/q");
    EXPECT_EQ(lines[17]["path"], "");

    ASSERT_EQ(puzzler({"reset"}).status, 0);
    lines = Lines(puzzler({"bindings"}).out);
    EXPECT_EQ(lines[39]["path"], "<Keyboard>/escape");
    EXPECT_EQ(lines[17]["path"], "<Keyboard>/space");
}

TEST(InputCommand, PrintsTheEmbeddedAsset) {
    auto asset = Puzzler{}({"asset"});
    ASSERT_EQ(asset.status, 0);
    auto doc = nlohmann::json::parse(asset.out);
    EXPECT_EQ(doc["name"], "PuzzlerControls");
    EXPECT_EQ(doc["maps"][0]["bindings"].size(), 43u);
}

// Runs `input monitor` (with `extra` options) in a window under Xvfb for 12 s, and drives it with xdotool
// once its window is mapped (a loaded machine takes seconds to start the sanitizer build). Sets `skipped`
// where xdotool is missing.
struct MonitorRun {
    bool skipped = false;
    // Declared before monitor, so the monitor is destroyed first, while its display still exists.
    testing_support::XvfbDisplay display;
    Puzzler puzzler;
    std::unique_ptr<testing_support::ChildProcess> monitor;

    // Returns void because the ASSERT macros need it. A failed ASSERT only leaves this function,
    // so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    void Drive(const std::vector<std::string>& extra, const std::vector<std::string>& xdotoolArgs) {
        using namespace std::chrono_literals;
        auto xdotool = RunProgram("/bin/sh", {"-c", "command -v xdotool"});
        if (xdotool.status != 0) {
            skipped = true;
            return;
        }
        ASSERT_FALSE(display.display().empty()) << display.stderr();
        // Mesa and SDL keep allocations LeakSanitizer cannot tell from ours (as the window tests do).
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        std::vector<std::string> args = {"--data-dir", puzzler.dir.string(), "input", "monitor"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--seconds", "12"});
        monitor = std::make_unique<testing_support::ChildProcess>(PUZZLER_EXECUTABLE, args);
        const std::string tool = xdotool.out.substr(0, xdotool.out.find('\n'));
        const std::vector<std::string> env = {"DISPLAY=" + display.display()};
        // With --sync the search blocks until a matching window is visible; the 20 s limit ends it
        // if none ever shows.
        auto mapped =
            RunProgram(tool, {"search", "--sync", "--onlyvisible", "--name", kMonitorTitle}, "", env, 20s);
        ASSERT_EQ(mapped.status, 0) << mapped.err;
        auto driven = RunProgram(tool, xdotoolArgs, "", env, 10s);
        ASSERT_EQ(driven.status, 0) << driven.err;
        // The monitor ends by itself after its 12 seconds, and the callers read its output only
        // after that.
        ASSERT_EQ(monitor->Wait(20s), std::optional<int>(0)) << monitor->Stderr();
    }
};

// The monitor's window under Xvfb: keys typed with xdotool come out as one JSON line per callback.
TEST(InputCommand, TheMonitorPrintsALinePerCallbackOfTheKeysTyped) {
    MonitorRun run;
    // The pointer in the window gives it the keyboard.
    ASSERT_NO_FATAL_FAILURE(
        run.Drive({}, {"mousemove", "640", "360", "sleep", "0.5", "key", "--delay", "50", "w", "Escape"}));
    if (run.skipped)
        GTEST_SKIP() << "needs xdotool";
    testing_support::ChildProcess& monitor = *run.monitor;
    std::vector<std::string> keys;
    for (const auto& line : Lines(monitor.Stdout())) {
        // control may be null, hence the is_string check; rfind at position 0 is a prefix test.
        // Moving the pointer can give lines too, so those not from the keyboard are dropped.
        if (line["control"].is_string() && line["control"].get<std::string>().rfind("<Keyboard>", 0) == 0)
            keys.push_back(line["action"].get<std::string>() + " " + line["phase"].get<std::string>() + " " +
                           line["value"].dump() + " " + line["control"].get<std::string>());
    }
    // settings reports performed on the press, 1.0, and again on the release, 0.0, with no started
    // or canceled.
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "move started [0.0,1.0] <Keyboard>/w", "move performed [0.0,1.0] <Keyboard>/w",
                        "move canceled [0.0,0.0] <Keyboard>/w", "settings performed 1.0 <Keyboard>/escape",
                        "settings performed 0.0 <Keyboard>/escape"}))
        << monitor.Stdout();
    // Without a runtime, OpenXR says so in one line and the desktop's devices go on.
    EXPECT_NE(monitor.Stderr().find("no XR runtime"), std::string::npos);
    const std::string err = monitor.Stderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// With the simulated headset the mouse is the right hand: it moves the pointer, its button is the trigger.
TEST(InputCommand, TheMonitorsSimulatedHeadsetHasTheMouseForItsRightHand) {
    MonitorRun run;
    // A click: down and up within a frame or two.
    ASSERT_NO_FATAL_FAILURE(
        run.Drive({"--xr", "sim"}, {"mousemove", "300", "200", "sleep", "0.5", "click", "1"}));
    if (run.skipped)
        GTEST_SKIP() << "needs xdotool";
    testing_support::ChildProcess& monitor = *run.monitor;
    std::vector<std::string> hand;
    for (const auto& line : Lines(monitor.Stdout())) {
        const std::string control = line["control"].is_string() ? line["control"].get<std::string>() : "";
        const std::string action = line["action"].get<std::string>();
        if (control.rfind("<OculusTouchController>{RightHand}", 0) == 0 &&
            (action == "pointer" || action == "trigger"))
            hand.push_back(action + " " + line["phase"].get<std::string>() + " " + control);
    }
    // Looks for presence only, so extra pointer lines and their order among the trigger's do not
    // matter.
    const auto has = [&](const std::string& s) {
        return std::find(hand.begin(), hand.end(), s) != hand.end();
    };
    EXPECT_TRUE(has("pointer performed <OculusTouchController>{RightHand}/devicePosition"))
        << monitor.Stdout();
    EXPECT_TRUE(has("trigger performed <OculusTouchController>{RightHand}/triggerPressed"))
        << monitor.Stdout();
    EXPECT_TRUE(has("trigger canceled <OculusTouchController>{RightHand}/triggerPressed"))
        << monitor.Stdout();
    EXPECT_EQ(monitor.Stderr().find("no XR runtime"), std::string::npos) << "a headset plays";
}

TEST(InputCommand, BadUsageIsOneLineAndStatusTwo) {
    Puzzler puzzler;
    // Among the cases are a missing argument, an extra one, a 2D control for binding 2, which
    // wants a button or axis, number 99 beyond the 43 bindings, and an unbind of the composite at
    // number 1.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frob"},
        {"bind", "18"},
        {"bindings", "extra"},
        {"bind", "2", "<Mouse>/delta"},
        {"bind", "99", "<Keyboard>/e"},
        {"unbind", "1"},
        {"monitor", "--seconds"},
        {"monitor", "--seconds", "soon"},
        {"monitor", "--xr", "steam"},
    };
    for (auto& args : cases) {
        auto r = puzzler(args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The refused bind and unbind calls shared this folder, so a file here would mean that one of
    // them had saved something.
    EXPECT_FALSE(std::filesystem::exists(puzzler.dir / "bindings.json"));
}

}  // namespace
