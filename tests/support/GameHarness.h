#pragma once
// Whole puzzler processes (Worlds built like the executable builds its own) on one virtual clock, joined
// by an in-memory network: a game server, a lobby, a shop and player applications in one test.

#include "app/Roles.h"
#include "backend/SecurityManager.h"
#include "core/SetupUI.h"

#include <engine/World.h>
#include <http/HttpClient.h>
#include <net/MemoryNetwork.h>
#include <net/MemoryTransport.h>
#include <net/NetworkManager.h>

#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

constexpr double kGameFrame = 1.0 / 60.0;

class GameHarness {
  public:
    struct Process {
        std::unique_ptr<engine::World> world;
        SetupUI* setup = nullptr;
        SecurityManager* security = nullptr;
        net::NetworkManager& net() const { return *net::NetworkManager::Of(*world); }
        std::string scene() const { return world->scenes().activeScene().name(); }
    };

    GameHarness() : clock_(std::make_shared<engine::VirtualClock>()), network_(clock_) {}
    ~GameHarness() { processes_.clear(); }  // Worlds go before the network their transports use

    // A process in the role, with the shipped settings, then these --set values and arguments.
    Process& Start(const std::string& name, const std::string& role,
                   std::vector<std::pair<std::string, std::string>> sets = {},
                   std::vector<std::string> args = {}, bool bot = false,
                   std::optional<float> botReaction = std::nullopt) {
        engine::WorldOptions o;
        o.name = name;
        o.clock = clock_;
        o.seed = processes_.size() + 1;
        o.commandLine = std::move(args);
        o.resourceRoot = std::filesystem::path(PUZZLER_SOURCE_DIR) / "data";
        o.dataDir = FreshTempDir("game-" + name);
        auto p = std::make_unique<Process>();
        p->world = std::make_unique<engine::World>(std::move(o));
        engine::World::Scope scope(*p->world);
        LaunchOptions launch;
        launch.role = role;
        launch.sets = std::move(sets);
        launch.bot = bot;
        launch.botReaction = botReaction;
        launch.installNetwork = [this](engine::World& w) {
            InstallNetwork(w, [this] { return std::make_unique<net::MemoryTransport>(network_); });
        };
        auto startup = BuildProcess(*p->world, launch);
        p->setup = &startup.setup;
        p->security = &startup.security;
        processes_.push_back(std::move(p));
        return *processes_.back();
    }
    void Stop(Process& p) {
        std::erase_if(processes_, [&](auto& q) { return q.get() == &p; });
    }

    void Frame(double dt = kGameFrame) {
        FrameWith(dt, [](Process& p) { p.world->Tick(); });
    }
    // One frame in which `tick(process)` ticks each process (to time one of them, say).
    // HTTP (pictures, the back-end) runs in real time: while a request of any process is out, the virtual
    // clock goes no faster than the real one, so that a wait bounded in game seconds is one in real
    // seconds too, however busy the machine.
    template <class Tick>
    void FrameWith(double dt, Tick&& tick) {
        clock_->Advance(dt);
        bool httpOut = false;
        for (auto& p : processes_) {
            tick(*p);
            const http::HttpClient* client = p->world->GetService<http::HttpClient>();
            httpOut = httpOut || (client && client->InFlight() > 0);
        }
        if (httpOut)
            std::this_thread::sleep_for(std::chrono::duration<double>(dt));
    }
    void Seconds(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += kGameFrame)
            Frame();
    }
    template <class F>
    bool Until(F&& condition, double maxSeconds = 10) {
        for (double t = 0; t <= maxSeconds; t += kGameFrame) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }
    net::MemoryNetwork& network() { return network_; }

  private:
    std::shared_ptr<engine::VirtualClock> clock_;
    net::MemoryNetwork network_;
    std::vector<std::unique_ptr<Process>> processes_;
};

}  // namespace testing_support
