// A real lobby process and the game servers it starts, and many clients queueing at once: client Worlds in
// this one process over ENet on loopback (to fit a small machine), each in BATTLE. Reports the time from
// the client's start to the lobby's port (median, p95), from the port to its match's first board (median,
// p95), the lobby's CPU seconds and peak memory, and the game servers it started.

#include "app/Roles.h"
#include "core/LobbyHandOver.h"
#include "core/SetupUI.h"
#include "puzzle/Puzzle.h"

#include <engine/Log.h>
#include <engine/World.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kClientKey = "bench-lobby-client-key";
constexpr const char* kServerKey = "bench-lobby-server-key";
constexpr const char* kLobbyKey = "bench-lobby-lobby-key";
// Players per game server: a few servers for the whole crowd.
constexpr int kPlayersPerServer = 50;
constexpr int kConfigurations = 10;
constexpr auto kBound = std::chrono::seconds(240);

struct Client {
    std::unique_ptr<engine::World> world;
    SetupUI* setup = nullptr;
    std::optional<double> port;   // seconds from the start to the lobby's port
    std::optional<double> board;  // seconds from the port to the first board of its match
};

double Percentile(std::vector<double> v, int p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
}

// Seconds of CPU and the peak resident memory in MiB of a process, from /proc.
std::pair<double, double> Usage(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    double cpu = 0;
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        unsigned long utime = 0, stime = 0;
        std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime);
        cpu = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    double peakMiB = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            peakMiB = std::stod(line.substr(6)) / 1024;
    }
    return {cpu, peakMiB};
}

std::string Protected(const std::string& key) {
    return testing_support::RunProgram(PUZZLER_EXECUTABLE, {"protect", "encrypt"}, key).out;
}

void BM_LobbyQueue(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    engine::log::SetLevel(engine::log::Level::Off);
    for (auto _ : state) {
        const auto dir = testing_support::FreshTempDir("bench-lobby");
        std::ofstream(dir / "server") << Protected(kServerKey);
        std::ofstream(dir / "lobby") << Protected(kLobbyKey);
        const int lobbyPort = testing_support::FreeLoopbackPort(SOCK_DGRAM);
        const int firstPort = testing_support::FreeLoopbackPort(SOCK_DGRAM);
        nlohmann::json configurations = nlohmann::json::array();
        for (int i = 0; i < kConfigurations; ++i)
            configurations.push_back(
                {{"mode", "BATTLE"}, {"PvP", 2}, {"maxPlayersPerServer", kPlayersPerServer}});
        nlohmann::json settings = {{"clientAccessKey", kClientKey},
                                   {"keyPath", dir.string() + "/"},
                                   {"serverListenAddress", "127.0.0.1"},
                                   {"serverAddress", "127.0.0.1"},
                                   {"lobbyPort", lobbyPort},
                                   {"lobbyPortRange", std::to_string(firstPort) + "-" +
                                                          std::to_string(firstPort + 2 * kConfigurations)},
                                   {"maxConnections", 4095},
                                   {"lobbyConfigurations", configurations}};
        std::ofstream(dir / "settings.json") << settings.dump();
        ChildProcess lobby(PUZZLER_EXECUTABLE, {"--settings", (dir / "settings.json").string(), "--data-dir",
                                                (dir / "lobby").string(), "--log-level", "info", "--role",
                                                "Lobby", "-access", kLobbyKey});
        lobby.WaitForOutput("Lobby offers", std::chrono::seconds(30));

        std::vector<Client> clients(static_cast<std::size_t>(count));
        const auto t0 = Clock::now();
        auto since = [&](Clock::time_point t) {
            return std::chrono::duration<double>(Clock::now() - t).count();
        };
        std::vector<Clock::time_point> portAt(clients.size());
        for (std::size_t i = 0; i < clients.size(); ++i) {
            engine::WorldOptions o;
            o.name = "c" + std::to_string(i);
            o.dataDir = dir / ("c" + std::to_string(i));
            o.commandLine = {"-mode", "BATTLE"};
            clients[i].world = std::make_unique<engine::World>(std::move(o));
            engine::World::Scope scope(*clients[i].world);
            LaunchOptions launch;
            launch.role = "Client";
            launch.settingsFiles = {dir / "settings.json"};
            launch.sets = {{"hostPort", "0"}};
            clients[i].setup = &BuildProcess(*clients[i].world, launch).setup;
            clients[i].setup->returnToMenuOnDisconnect = false;
        }
        // Every client ticks once a round; a round is paced by the slowest part, as on a loaded machine.
        int done = 0;
        while (done < count && Clock::now() - t0 < kBound) {
            done = 0;
            lobby.Stderr();  // drains the lobby's log: a full pipe would stop its main loop
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client& c = clients[i];
                c.world->Tick();
                engine::World::Scope scope(*c.world);
                if (!c.port && LobbyHandOver::Of(*c.world).serverClientId != 0) {
                    c.port = since(t0);
                    portAt[i] = Clock::now();
                }
                if (c.port && !c.board && c.world->FindObjectOfType<Puzzle>())
                    c.board = since(portAt[i]);
                done += c.board || c.world->QuitRequested() ? 1 : 0;
            }
        }
        std::vector<double> toPort, toBoard;
        for (const Client& c : clients) {
            if (c.port)
                toPort.push_back(*c.port);
            if (c.board)
                toBoard.push_back(*c.board);
        }
        auto [cpu, peak] = Usage(lobby.pid());
        const std::string log = lobby.Stderr();
        std::ofstream(dir / "lobby.log") << log;
        state.SetLabel("lobby log: " + (dir / "lobby.log").string());
        int started = 0;
        for (auto at = log.find("started a game server"); at != std::string::npos;
             at = log.find("started a game server", at + 1))
            ++started;
        state.counters["clients"] = count;
        state.counters["got_port"] = static_cast<double>(toPort.size());
        state.counters["match_started"] = static_cast<double>(toBoard.size());
        state.counters["to_port_median_s"] = Percentile(toPort, 50);
        state.counters["to_port_p95_s"] = Percentile(toPort, 95);
        state.counters["to_match_median_s"] = Percentile(toBoard, 50);
        state.counters["to_match_p95_s"] = Percentile(toBoard, 95);
        state.counters["lobby_cpu_s"] = cpu;
        state.counters["lobby_peak_MiB"] = peak;
        state.counters["servers_started"] = started;
        clients.clear();
        lobby.Signal(SIGTERM);
        lobby.Wait(std::chrono::seconds(30));
    }
}

}  // namespace

BENCHMARK(BM_LobbyQueue)->Arg(20)->Arg(100)->Arg(300)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
