/*
 * Drives scene changes through a server and its clients in one process, with every peer's World
 * starting in Lobby. The server asks for a load, the harness runs the peers for a stretch of time,
 * and the tests then compare each World's active scene with the events written down as text lines.
 * A manager object built along with each scene shows whether networking still works afterwards.
 * Reads that follow a load or a send are valid only once the harness has run.
 */
#include <gtest/gtest.h>

#include "platform/net/TestObjects.h"
#include "support/NetHarness.h"

namespace {

using net::SceneEvent;
using net::SceneEventType;
using net_test::Probe;
using testing_support::NetHarness;

// Both scenes hold a manager object with RPCs, made by the scene's builder on every peer.
void RegisterScenes(engine::World& w) {
    for (const char* name : {"Lobby", "Game"}) {
        // The builder works on the World it is handed and captures nothing, so the same
        // registration serves every peer.
        w.scenes().Register(name, [](engine::World& world) {
            auto& g = world.CreateObject("Manager");
            g.AddComponent<net::NetworkObject>();
            g.AddComponent<Probe>();
        });
    }
    // Comes after the registration it depends on. It makes Lobby the scene that the first
    // networked load has to unload.
    w.scenes().LoadSceneNow("Lobby");
}

// Looks the object up afresh on each call. A scene change replaces the manager, so a reference
// taken before a load must not be used after it.
Probe& Manager(engine::World& w) {
    return *w.Find("Manager")->GetComponent<Probe>();
}

// The subscription captures this, so a Recorder must stay where it was built. As sub is declared
// after lines, it is destroyed first and no event can reach a dead vector.
struct Recorder {
    std::vector<std::string> lines;
    engine::Subscription sub;
    explicit Recorder(net::NetworkManager& m) {
        sub = m.SceneManager().OnSceneEvent.Subscribe([this](const SceneEvent& e) {
            // Indexed by the numeric value of the event type, so the order here has to match the
            // enum.
            static const char* names[] = {"Load",           "LoadComplete", "Unload",
                                          "UnloadComplete", "LoadAll",      "UnloadAll"};
            std::string line = std::string(names[static_cast<int>(e.type)]) + " " + e.sceneName;
            // Completed events carry lists of clients and the others a single id. A finished load
            // reads "LoadAll Game 0 1 2", while one client's own step reads "LoadComplete Game 1".
            if (e.type == SceneEventType::LoadEventCompleted ||
                e.type == SceneEventType::UnloadEventCompleted) {
                for (auto id : e.clientsCompleted)
                    line += " " + std::to_string(id);
                if (!e.clientsTimedOut.empty())
                    line += " late";
            } else {
                line += " " + std::to_string(e.clientId);
            }
            lines.push_back(line);
        });
    }
    bool Has(const std::string& line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

TEST(Scenes, AServerSceneLoadTakesEveryClientAlongWithItsEvents) {
    NetHarness h(2, RegisterScenes);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    Recorder server(h.serverNet()), client(h.clientNet(0));
    engine::World::Scope scope(h.server());
    ASSERT_TRUE(h.serverNet().SceneManager().LoadScene("Game"));
    EXPECT_FALSE(h.serverNet().SceneManager().LoadScene("Nowhere"));
    h.Seconds(0.2);

    for (std::size_t c = 0; c < 2; ++c)
        EXPECT_EQ(h.client(c).scenes().activeScene().name(), "Game");
    // Exact equality also proves that a client hears neither the other client's steps nor the
    // server's summary.
    EXPECT_EQ(client.lines, (std::vector<std::string>{"Unload Lobby 1", "Load Game 1",
                                                      "UnloadComplete Lobby 1", "LoadComplete Game 1"}));
    for (const char* line : {"Unload Lobby 0", "Load Game 0", "UnloadComplete Lobby 0", "LoadComplete Game 0",
                             "LoadComplete Game 1", "LoadComplete Game 2", "UnloadComplete Lobby 2"}) {
        EXPECT_TRUE(server.Has(line)) << line;
    }
    // The two clients may report in either order, so both are accepted.
    EXPECT_TRUE(server.Has("UnloadAll Lobby 0 1 2") || server.Has("UnloadAll Lobby 0 2 1"));
    // rfind from position 0 acts as a starts-with test, leaving the order of ids open. Being last,
    // the load summary must also follow the unload summary.
    EXPECT_EQ(server.lines.back().rfind("LoadAll Game", 0), 0u);

    // The new scene's manager is networked on every peer: its client RPCs arrive.
    Probe& m = Manager(h.server());
    ASSERT_TRUE(m.IsSpawned());
    m.pop.Send({1, 2}, 4);
    m.score = 12;
    h.Seconds(0.1);
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(Manager(h.client(c)).pops, std::vector<std::uint64_t>{4});
        EXPECT_EQ(Manager(h.client(c)).score.Value(), 12);
    }
}

TEST(Scenes, AClientThatConnectsLaterLoadsTheServersSceneFirst) {
    NetHarness h(1, RegisterScenes);
    ASSERT_TRUE(h.StartServer());
    {
        engine::World::Scope scope(h.server());
        h.serverNet().SceneManager().LoadScene("Game");
    }
    h.Seconds(0.1);
    // Set before any client exists, so the value has to reach the newcomer with the object's
    // initial state and not as a later change.
    Manager(h.server()).score = 3;
    ASSERT_TRUE(h.ConnectAll());
    h.Seconds(0.1);
    EXPECT_EQ(h.client(0).scenes().activeScene().name(), "Game");
    EXPECT_EQ(Manager(h.client(0)).score.Value(), 3);
    EXPECT_TRUE(Manager(h.client(0)).IsSpawned());
}

TEST(Scenes, ALoadReportsClientsThatDoNotFinishAfterTheTimeOut) {
    NetHarness h(1, RegisterScenes);
    h.serverNet().config.sceneEventTimeoutSeconds = 2;
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    // Raised only after ConnectAll, which needs quick answers itself.
    h.network().conditions.latencySeconds = 5;  // the client's answers come too late
    Recorder server(h.serverNet());
    {
        engine::World::Scope scope(h.server());
        h.serverNet().SceneManager().LoadScene("Game");
    }
    // Lies past the 2 second timeout but short of the 5 second latency, so only the server, id 0,
    // can be listed as complete.
    h.Seconds(2.5);
    EXPECT_TRUE(server.Has("LoadAll Game 0 late"));
}

}  // namespace
