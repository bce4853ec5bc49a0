// One game-server World carrying many concurrent three-seat matches: each match is one client World on
// the in-memory network and two agents. Reports the server's tick time (median and 99th percentile) and
// registry size once every match plays, with the agents deciding by the shipped model or by the heuristic.

#include "player/Puzzlers.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include <engine/Log.h>
#include <engine/World.h>

#include <benchmark/benchmark.h>

#include "support/GameHarness.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using testing_support::GameHarness;
using Sets = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kClientKey = "bench-client-key";
constexpr const char* kServerPort = "9100";
// Each arrival is seated alone (with two agents) before the next one arrives.
constexpr double kSeatWait = 0.05;
constexpr double kArrivalGap = 0.1;
constexpr double kMeasuredSeconds = 20;

struct TickStats {
    double medianMs = 0;
    double p99Ms = 0;
};

TickStats Stats(std::vector<double> ms) {
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

std::size_t StartedMatches(GameHarness::Process& server) {
    engine::World::Scope scope(*server.world);
    auto* monitor = server.world->Shared<MatchManager>();
    if (!monitor)
        return 0;
    return static_cast<std::size_t>(std::count_if(monitor->matches.begin(), monitor->matches.end(),
                                                  [](const Match& m) { return m.started; }));
}

void BM_ConcurrentMatches(benchmark::State& state) {
    const auto matches = static_cast<int>(state.range(0));
    const bool model = state.range(1) != 0;  // the agents decide with the shipped model, or the heuristic
    engine::log::SetLevel(engine::log::Level::Error);
    for (auto _ : state) {
        GameHarness h;
        Sets serverSets = {{"useTestServer", "true"},
                           {"testServerListenPort", kServerPort},
                           {"serverListenAddress", "127.0.0.1"},
                           {"clientAccessKey", kClientKey},
                           {"maxPlayerDetectionTimeout", std::to_string(kSeatWait)}};
        if (!model)
            serverSets.push_back({"agentModel", ""});
        auto& server = h.Start("server", "Server", serverSets, {"-players", "3", "-mode", "BATTLE"});
        h.Seconds(0.2);
        Sets clientSets = {{"useTestServer", "true"},
                           {"testServerListenPort", kServerPort},
                           {"mode", "BATTLE"},
                           {"clientAccessKey", kClientKey}};
        for (int i = 0; i < matches; ++i) {
            h.Start("c" + std::to_string(i), "Client", clientSets);
            h.Seconds(kArrivalGap);
        }
        const bool allPlaying =
            h.Until([&] { return StartedMatches(server) >= static_cast<std::size_t>(matches); }, 60);

        std::vector<double> serverMs;
        const auto frames = static_cast<int>(kMeasuredSeconds / testing_support::kGameFrame);
        for (int f = 0; f < frames; ++f) {
            h.FrameWith(testing_support::kGameFrame, [&](GameHarness::Process& p) {
                if (&p != &server) {
                    p.world->Tick();
                    return;
                }
                const auto t0 = std::chrono::steady_clock::now();
                p.world->Tick();
                serverMs.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            });
        }
        const TickStats stats = Stats(serverMs);
        state.counters["tick_median_ms"] = stats.medianMs;
        state.counters["tick_p99_ms"] = stats.p99Ms;
        engine::World::Scope scope(*server.world);
        state.counters["registry"] =
            static_cast<double>(LevelManager::SharedInstance()->pooledObjects().All().size());
        state.counters["playing"] = static_cast<double>(StartedMatches(server));
        if (!allPlaying)
            state.SetLabel("not every match started");
    }
}

}  // namespace

BENCHMARK(BM_ConcurrentMatches)
    ->ArgsProduct({{100, 300, 1000}, {1, 0}})
    ->ArgNames({"matches", "model"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
