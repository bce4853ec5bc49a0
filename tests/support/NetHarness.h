#pragma once
// A server World and any number of client Worlds on one virtual clock, joined by an in-memory network
// and stepped together frame by frame: a ten-second wait costs no real time and every run is the same.
//
//   testing_support::NetHarness h(2, [](engine::World& w) { w.templates().Register("Piece", ...); });
//   ASSERT_TRUE(h.StartServer());
//   ASSERT_TRUE(h.ConnectAll());
//   h.Seconds(1);

#include <engine/Time.h>
#include <engine/World.h>
#include <net/MemoryNetwork.h>
#include <net/MemoryTransport.h>
#include <net/NetworkManager.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

constexpr double kNetFrame = 1.0 / 60.0;
constexpr std::uint16_t kHarnessPort = 7777;

class NetHarness {
  public:
    using Setup = std::function<void(engine::World&)>;

    // Makes the server World and `clients` client Worlds; `setup` runs on each, in that order, so every
    // World registers the same templates and scenes.
    explicit NetHarness(std::size_t clients = 0, Setup setup = {})
        : clock_(std::make_shared<engine::VirtualClock>()), network_(clock_), setup_(std::move(setup)) {
        AddWorld("server");
        for (std::size_t i = 0; i < clients; ++i)
            AddWorld("client" + std::to_string(i + 1));
    }
    ~NetHarness() {
        // Worlds go before the network that their transports are bound to.
        worlds_.clear();
    }
    NetHarness(const NetHarness&) = delete;
    NetHarness& operator=(const NetHarness&) = delete;

    // Another client World on the same clock and network.
    engine::World& AddWorld(const std::string& name) {
        engine::WorldOptions o;
        o.name = name;
        o.clock = clock_;
        o.seed = worlds_.size() + 1;
        // Test programs run side by side: the folder's name carries the process id.
        o.dataDir = FreshTempDir("net-" + name);
        auto world = std::make_unique<engine::World>(std::move(o));
        engine::World* w = world.get();
        auto& net = net::NetworkManager::Install(*w, [this, w] {
            auto t = std::make_unique<net::MemoryTransport>(network_);
            transports_[w] = t.get();
            if (auto it = taps_.find(w); it != taps_.end())
                t->SetReceiveTap(it->second);
            return std::unique_ptr<net::Transport>(std::move(t));
        });
        net.config.transport.address = "127.0.0.1";
        net.config.transport.port = kHarnessPort;
        worlds_.push_back(std::move(world));
        if (setup_) {
            engine::World::Scope scope(*w);
            setup_(*w);
        }
        return *w;
    }

    engine::World& server() { return *worlds_.front(); }
    engine::World& client(std::size_t i) { return *worlds_.at(i + 1); }
    std::size_t clientCount() const { return worlds_.size() - 1; }
    static net::NetworkManager& Net(engine::World& w) { return *net::NetworkManager::Of(w); }
    net::NetworkManager& serverNet() { return Net(server()); }
    net::NetworkManager& clientNet(std::size_t i) { return Net(client(i)); }
    net::MemoryNetwork& network() { return network_; }
    engine::VirtualClock& clock() { return *clock_; }
    // The transport a World's manager runs on now (valid until that run has shut down).
    net::MemoryTransport* transport(engine::World& w) {
        return transports_.count(&w) ? transports_[&w] : nullptr;
    }
    // Sees every packet that later transports of this World receive.
    void Tap(engine::World& w, net::MemoryTransport::Tap tap) { taps_[&w] = std::move(tap); }

    void Frame(double dt = kNetFrame) {
        clock_->Advance(dt);
        for (auto& w : worlds_)
            w->Tick();
    }
    void Seconds(double seconds) {
        for (double t = 0; t < seconds - 1e-9; t += kNetFrame)
            Frame();
    }
    // Frames until the condition holds or the time runs out; true when it held.
    template <class F>
    bool Until(F&& condition, double maxSeconds = 10) {
        for (double t = 0; t <= maxSeconds; t += kNetFrame) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }

    bool StartServer(bool host = false) {
        engine::World::Scope scope(server());
        return host ? serverNet().StartHost() : serverNet().StartServer();
    }
    // Starts client i and steps until the server has approved it.
    bool ConnectClient(std::size_t i, std::vector<std::uint8_t> payload = {}, double maxSeconds = 5) {
        {
            engine::World::Scope scope(client(i));
            if (!clientNet(i).StartClient(std::move(payload)))
                return false;
        }
        return Until([&] { return clientNet(i).IsConnectedClient(); }, maxSeconds);
    }
    bool ConnectAll() {
        for (std::size_t i = 0; i < clientCount(); ++i) {
            if (!ConnectClient(i))
                return false;
        }
        Frame();  // lets the connect notifications of both sides run
        return true;
    }

    static std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

  private:
    std::shared_ptr<engine::VirtualClock> clock_;
    net::MemoryNetwork network_;
    Setup setup_;
    std::map<engine::World*, net::MemoryTransport*> transports_;
    std::map<engine::World*, net::MemoryTransport::Tap> taps_;
    std::vector<std::unique_ptr<engine::World>> worlds_;
};

}  // namespace testing_support
