/*
 * Carries out one input operation per call, either on the saved binding overrides or as a live
 * monitor. The World overload takes monitor for itself and hands everything else to the data
 * folder overload, which checks the argument count, loads the overrides over the shared asset and
 * then lists, resets or changes them. bind and unbind share one path through lookup, check and
 * store. Results go to stdout as JSON lines, errors to stderr, so output can be piped.
 */
#include "app/InputCommand.h"
#include "app/XrStart.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <input/BindingOverrides.h>
#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>
#include <render/Camera.h>
#include <window/Window.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* kUsage =
    "puzzler input: usage: puzzler input bindings | bind N|ID PATH | unbind N|ID | reset | asset | monitor "
    "[--xr sim|openxr] [--seconds S]";
// A monitor frame when the window's frame cap does not pace the loop.
constexpr auto kMonitorFrame = std::chrono::milliseconds(16);
// How far in front of the monitor's camera the simulated hand follows the mouse, in metres.
constexpr float kMonitorHandDepth = 1;

int Usage() {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
}

// index counts from zero while the printed n counts from one, so index 0 shows as 1. The override,
// if there is one, takes the place of the default in path, and default still shows what a reset
// would bring back.
void PrintBinding(const input::ActionAsset& asset, const input::BindingOverrides& overrides, size_t index) {
    const input::BindingDef& b = asset.maps[0].bindings[index];
    const std::string* override = overrides.Find(b.id);
    nlohmann::ordered_json line = {{"n", index + 1},
                                   {"id", b.id},
                                   {"action", b.action},
                                   {"path", override ? *override : b.path},
                                   {"default", b.path}};
    std::printf("%s\n", line.dump().c_str());
}

// A one-dimensional value becomes a bare number and anything else an array, so a two-axis value
// prints as [x,y].
nlohmann::ordered_json ValueOf(const input::InputValue& v) {
    if (v.Dimensions() == 1)
        return v.v[0];
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (int i = 0; i < v.Dimensions(); ++i)
        array.push_back(v.v[i]);
    return array;
}

// monitor [--xr sim|openxr] [--seconds S]: false on bad usage.
struct MonitorOptions {
    std::string xr = "openxr";
    double seconds = 0;  // 0: until the window closes
};
// args[0] is the word monitor itself, so the name and value pairs start at 1. A name without a
// value is refused, and when an option is repeated the last one wins.
bool ParseMonitor(const std::vector<std::string>& args, MonitorOptions& o) {
    for (size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return false;
        // An unknown --xr value fails this test and falls through to the final else, which refuses
        // it.
        if (args[i] == "--xr" && ParseXrChoice(args[i + 1])) {
            o.xr = args[i + 1];
        } else if (args[i] == "--seconds") {
            char* end = nullptr;
            o.seconds = std::strtod(args[i + 1].c_str(), &end);
            // Refuses text without a number, trailing text such as "5s", and zero, negative or NaN
            // values. The negated comparison is what catches NaN. The unlimited 0 therefore comes
            // only from leaving the option out.
            if (end == args[i + 1].c_str() || *end != '\0' || !(o.seconds > 0))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// Returns 1 when the window cannot be opened, otherwise 0 once the window closes or the time is
// up.
int Monitor(engine::World& world, const MonitorOptions& o) {
    window::WindowSettings settings = window::WindowSettings::Load(world.prefs());
    settings.title = "puzzler input monitor";
    try {
        window::Window::Open(world, settings);
    } catch (const window::WindowError& e) {
        std::fprintf(stderr, "puzzler input monitor: %s\n", e.what());
        return 1;
    }
    // The simulated headset's right hand follows the mouse through a camera at the room's origin; without a
    // headset the monitor shows the keyboard, mouse, gamepads and touch.
    engine::GameObject& eye = world.CreateObject("monitor camera");
    const render::Camera* camera = &eye.AddComponent<render::Camera>();
    // A name given with --xr already passed ParseXrChoice in ParseMonitor, so the result is
    // dereferenced untested; a changed default in MonitorOptions has to parse too.
    StartXr(
        world, *ParseXrChoice(o.xr), "puzzler input monitor", false, [camera] { return camera; },
        kMonitorHandDepth);
    input::PuzzlerControls controls(input::InputSystem::Of(world));
    // Declared after controls, so the subscriptions are destroyed before the actions they were
    // made on.
    std::vector<engine::Subscription> subscriptions;
    for (auto& action : controls.actions()) {
        for (auto phase : {input::Phase::Started, input::Phase::Performed, input::Phase::Canceled}) {
            subscriptions.push_back(action->Subscribe(phase, [](const input::CallbackContext& c) {
                nlohmann::ordered_json line = {
                    {"action", c.action().name()},
                    {"phase", input::ToString(c.phase())},
                    {"value", ValueOf(c.value())},
                    {"control", c.control() ? nlohmann::ordered_json(c.control()->Path())
                                            : nlohmann::ordered_json(nullptr)}};
                std::printf("%s\n", line.dump().c_str());
                // A piped stdout is buffered in blocks; flushing lets a reader see each callback
                // as it happens.
                std::fflush(stdout);
            }));
        }
    }
    // Enabled only after all phases are subscribed, so no early callback goes unprinted.
    controls.Enable();
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::duration<double>(o.seconds);
    // The limit is tested between frames, so a run can outlast it by about one frame.
    while (!world.QuitRequested() && (o.seconds == 0 || std::chrono::steady_clock::now() - start < limit)) {
        const auto frame = std::chrono::steady_clock::now();
        world.Tick();
        // Sleeps only for what is left of the frame: a 5 ms tick waits about 11 ms, and one longer
        // than 16 ms does not wait.
        std::this_thread::sleep_until(frame + kMonitorFrame);
    }
    return 0;
}

}  // namespace

int RunInputCommand(engine::World& world, const std::vector<std::string>& args) {
    if (!args.empty() && args[0] == "monitor") {
        MonitorOptions options;
        if (!ParseMonitor(args, options))
            return Usage();
        return Monitor(world, options);
    }
    return RunInputCommand(world.dataDir(), args);
}

int RunInputCommand(const std::filesystem::path& dataDir, const std::vector<std::string>& args) {
    if (args.empty())
        return Usage();
    const std::string& op = args[0];
    // The count includes the operation's own name: bind, binding and path make 3. monitor is
    // exempt because its options vary.
    const size_t wanted = op == "bind" ? 3 : op == "unbind" ? 2 : 1;
    const bool known = op == "bindings" || op == "bind" || op == "unbind" || op == "reset" || op == "asset" ||
                       op == "monitor";
    if (!known || (op != "monitor" && args.size() != wanted))
        return Usage();
    if (op == "asset") {
        std::string_view text = input::PuzzlerControls::AssetText();
        // Written by length, since a string_view need not end in a null; no newline is added.
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    if (op == "monitor") {
        std::fprintf(stderr, "puzzler input monitor: needs the game's World to open its window in\n");
        return 1;
    }

    const auto& asset = *input::PuzzlerControls::SharedAsset();
    input::BindingOverrides overrides(dataDir / input::BindingOverrides::kFileName);
    // Loaded before any operation, so a change builds on the overrides already saved.
    overrides.Load(asset);
    if (op == "bindings") {
        for (size_t i = 0; i < asset.maps[0].bindings.size(); ++i)
            PrintBinding(asset, overrides, i);
        return 0;
    }
    if (op == "reset") {
        std::string error = overrides.Reset();
        if (!error.empty()) {
            std::fprintf(stderr, "puzzler input reset: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    int map = 0, binding = 0;
    if (!asset.FindBinding(args[1], map, binding)) {
        std::fprintf(stderr, "puzzler input %s: no binding is numbered or has the id \"%s\"\n", op.c_str(),
                     args[1].c_str());
        return 2;
    }
    // An empty path stands for unbound, so unbind runs through the same check and store as bind.
    const std::string path = op == "bind" ? args[2] : "";
    const input::BindingDef& def = asset.maps[map].bindings[binding];
    // Checked before Bind so that a refused path exits with 2 and leaves the overrides alone; a
    // failure in Bind itself exits with 1.
    if (std::string why = input::CheckBindingPath(asset.maps[map], def, path); !why.empty()) {
        std::fprintf(stderr, "puzzler input %s: %s\n", op.c_str(), why.c_str());
        return 2;
    }
    if (std::string error = overrides.Bind(asset, args[1], path); !error.empty()) {
        std::fprintf(stderr, "puzzler input %s: %s\n", op.c_str(), error.c_str());
        return 1;
    }
    PrintBinding(asset, overrides, binding);
    return 0;
}
