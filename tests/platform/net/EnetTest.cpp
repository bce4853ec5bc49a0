// The same paths as the in-memory tests, over ENet on 127.0.0.1 with real time. The server binds port 0,
// so parallel test runs never collide.

#include <net/NetworkManager.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/net/TestObjects.h"

namespace {

using net_test::MakePiece;
using net_test::ProbeOf;

// An upper limit in real time, not a delay: a wait ends as soon as its condition holds, so this
// length is spent only when something fails.
constexpr double kMaxWaitSeconds = 10;
// Gives the CPU and the sockets a moment between rounds, so that waiting is not a busy loop.
constexpr auto kPause = std::chrono::milliseconds(2);

// Holds several worlds that talk over real sockets within one thread. They are held by pointer so
// that the references Add returns stay valid while the vector grows.
struct EnetWorlds {
    std::vector<std::unique_ptr<engine::World>> worlds;

    engine::World& Add(const std::string& name) {
        engine::WorldOptions o;
        o.name = name;
        // The seed follows the position, 1 for the first world and 2 for the second, so the worlds
        // of one test do not share a random sequence.
        o.seed = worlds.size() + 1;
        o.dataDir = std::filesystem::path(::testing::TempDir()) / ("enet-" + name);
        worlds.push_back(std::make_unique<engine::World>(std::move(o)));
        net_test::RegisterTemplates(*worlds.back());
        auto& m = net::NetworkManager::Install(*worlds.back());
        m.config.transport.address = "127.0.0.1";
        // For a server, 0 lets the system pick a free port. A client must be given the real port
        // before StartClient.
        m.config.transport.port = 0;
        return *worlds.back();
    }
    static net::NetworkManager& Net(engine::World& w) { return *net::NetworkManager::Of(w); }
    // Ticks every world in turn until the condition holds, because both ends live in this thread
    // and neither advances by itself. The condition is tested before the first tick, and once more
    // after the deadline, so a result reached by the last round still counts.
    template <class F>
    bool Until(F&& condition) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kMaxWaitSeconds);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            for (auto& w : worlds)
                w->Tick();
            std::this_thread::sleep_for(kPause);
        }
        return condition();
    }
};

TEST(Enet, ApprovalSpawnVariablesAndRpcsWorkOverLoopback) {
    EnetWorlds e;
    auto& server = e.Add("server");
    auto& good = e.Add("good");
    auto& bad = e.Add("bad");
    auto& sm = EnetWorlds::Net(server);
    sm.config.connectionApproval = true;
    sm.SetConnectionApprovalCallback([](const net::ConnectionApprovalRequest& r, net::ApprovalAnswer answer) {
        const bool ok = std::string(r.payload.begin(), r.payload.end()) == "ok";
        answer({ok, false, ok ? "" : "refused"});
    });
    {
        engine::World::Scope scope(server);
        ASSERT_TRUE(sm.StartServer());
    }
    // The port is known only once the server has started, so the clients are configured after this
    // and not in Add.
    ASSERT_NE(sm.ListeningPort(), 0);
    for (auto* w : {&good, &bad})
        EnetWorlds::Net(*w).config.transport.port = sm.ListeningPort();
    {
        engine::World::Scope scope(good);
        ASSERT_TRUE(EnetWorlds::Net(good).StartClient({'o', 'k'}));
    }
    {
        engine::World::Scope scope(bad);
        ASSERT_TRUE(EnetWorlds::Net(bad).StartClient({'n', 'o'}));
    }
    ASSERT_TRUE(e.Until([&] { return EnetWorlds::Net(good).IsConnectedClient(); }));
    ASSERT_TRUE(e.Until([&] { return !EnetWorlds::Net(bad).IsListening(); }));
    EXPECT_EQ(EnetWorlds::Net(bad).DisconnectReason(), "refused");

    auto& o = MakePiece(server);
    // Set before the spawn, so 2 arrives with the spawn itself, while the 6 written later arrives
    // as a change.
    ProbeOf(o).score = 2;
    {
        engine::World::Scope scope(server);
        o.SpawnWithOwnership(EnetWorlds::Net(good).LocalClientId());
    }
    net::NetworkObject* copy = nullptr;
    // The lambda assigns as it tests: the wait ends when the lookup stops returning null, and the
    // pointer is then ready to use.
    ASSERT_TRUE(
        e.Until([&] { return (copy = EnetWorlds::Net(good).GetSpawnedObject(o.NetworkObjectId())); }));
    EXPECT_EQ(ProbeOf(*copy).score.Value(), 2);
    ProbeOf(o).score = 6;
    {
        engine::World::Scope scope(good);
        ProbeOf(*copy).ask.Send("over udp");
    }
    copy->transform().SetLocalPosition({1, 1, 1});
    // The rpc travels to the server and the variable to the client. Neither direction waits for
    // the other, so one wait covers both.
    ASSERT_TRUE(e.Until([&] { return !ProbeOf(o).asks.empty() && ProbeOf(*copy).score.Value() == 6; }));
    EXPECT_EQ(ProbeOf(o).asks.front().first, EnetWorlds::Net(good).LocalClientId());
    // The client may move the piece because it was spawned with that client as owner; the server's
    // copy follows.
    ASSERT_TRUE(e.Until([&] { return o.transform().localPosition().x > 0.99f; }));

    // An orderly shutdown of the server reaches the client; the server's state clears once closed.
    {
        engine::World::Scope scope(server);
        sm.Shutdown();
    }
    EXPECT_TRUE(sm.ShutdownInProgress());
    ASSERT_TRUE(e.Until([&] { return !EnetWorlds::Net(good).IsListening() && !sm.ShutdownInProgress(); }));
}

TEST(Enet, AClientOfAServerThatIsNotThereGivesUpAfterTheConnectTimeOut) {
    EnetWorlds e;
    auto& client = e.Add("lonely");
    auto& m = EnetWorlds::Net(client);
    m.config.transport.port = 9;  // discard: nobody answers
    // Kept well below the wait limit above, so the transport gives up first. The failure is
    // reported through the disconnect event even though no connection was ever made.
    m.config.transport.connectTimeoutSeconds = 1;
    std::vector<std::uint64_t> disconnected;
    auto sub = m.OnClientDisconnected.Subscribe([&](std::uint64_t id) { disconnected.push_back(id); });
    {
        engine::World::Scope scope(client);
        ASSERT_TRUE(m.StartClient());
    }
    ASSERT_TRUE(e.Until([&] { return !disconnected.empty(); }));
    EXPECT_FALSE(m.IsConnectedClient());
}

}  // namespace
