// The participant's root object: the match-id report that marks it spawned on the server (directly on a
// host, by RPC from a client, never by a dedicated server itself), the lobby client mapping, the refusal
// of reports a sender may not make, and a dedicated server's match that starts on those reports alone.

#include "PlayerRig.h"

#include "server/MatchManager.h"

#include <engine/LogCapture.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

#include <algorithm>

namespace {

using namespace player_test;

constexpr std::uint64_t kLobbyClientId = 42;
const auto kHidden = [](std::uint64_t) { return false; };

// A dedicated server and two clients in its game scene.
class RootOnServer : public ::testing::Test {
  protected:
    testing_support::NetHarness h{2, [](engine::World& w) { SetUpWorld(w, "Server"); }};
    engine::World& server = h.server();

    void SetUp() override {
        h.client(0).Shared<LobbyManager>()->serverClientId = kLobbyClientId;
        ASSERT_TRUE(h.StartServer());
        ASSERT_TRUE(h.ConnectClient(0));
        ASSERT_TRUE(h.ConnectClient(1));
    }
    std::uint64_t ClientId(std::size_t i) { return h.clientNet(i).LocalClientId(); }
    Participant SeatClient(std::size_t i) {
        engine::World::Scope scope(server);
        const std::uint64_t id = ClientId(i);
        return Seat(server, false, id, [id](std::uint64_t c) { return c == id; });
    }
    Puzzlers* SeenBy(std::size_t i, const Participant& p) {
        net::NetworkObject* o = h.clientNet(i).GetSpawnedObject(p.object->NetworkObjectId());
        return o ? o->gameObject().GetComponent<Puzzlers>() : nullptr;
    }
    void SetMatch(Participant& p) {
        engine::World::Scope scope(server);
        p.root->matchId = net::FixedString128(kMatch);
        Levels(server).pooledObjects().Update(p.record, [](PooledObject& r) { r.matchId = kMatch; });
    }
};

TEST_F(RootOnServer, AClientReportsItsRootAndTheAgentsOfItsMatchButTheServerNeverReportsItself) {
    Participant a = SeatClient(0);
    Participant agent;
    {
        engine::World::Scope scope(server);
        agent = Seat(server, /*agent=*/true, 0, kHidden);
    }
    Participant hidden;
    {
        engine::World::Scope scope(server);
        hidden = Seat(server, /*agent=*/true, 0, kHidden);
    }
    h.Seconds(0.2);
    SetMatch(a);
    SetMatch(agent);
    SetMatch(hidden);
    EXPECT_FALSE(a.record->spawned) << "the dedicated server does not report a change it made";
    EXPECT_FALSE(agent.record->spawned);
    {
        engine::World::Scope scope(server);
        agent.object->NetworkShow(ClientId(0));  // the match's objects are shown to its players
    }
    ASSERT_TRUE(h.Until([&] { return a.record->spawned && agent.record->spawned; }, 2))
        << "the client reports its root on the change and the agent it is shown with its match id";
    h.Seconds(1);
    EXPECT_FALSE(hidden.record->spawned) << "no client sees it, and the server never reports";
}

TEST_F(RootOnServer, ReportsASenderMayNotMakeAreRefusedWithOneLine) {
    Participant a = SeatClient(0);
    Participant b = SeatClient(1);
    Participant agent;
    {
        engine::World::Scope scope(server);
        agent = Seat(server, /*agent=*/true, 0, kHidden);
        Levels(server).pooledObjects().Update(agent.record,
                                              [](PooledObject& r) { r.matchId = "another-match"; });
        agent.root->matchId = net::FixedString128("another-match");
    }
    {
        engine::World::Scope scope(server);
        b.object->NetworkShow(ClientId(0));
        agent.object->NetworkShow(ClientId(0));
    }
    h.Seconds(0.2);
    Puzzlers* bSeenByA = SeenBy(0, b);
    Puzzlers* agentSeenByA = SeenBy(0, agent);
    Puzzlers* ownSeenByA = SeenBy(0, a);
    ASSERT_TRUE(bSeenByA && agentSeenByA && ownSeenByA);
    struct Case {
        const char* what;
        Puzzlers* root;
        std::uint64_t owner;
        PooledObject* record;
    };
    const Case cases[] = {
        {"another player's root", bSeenByA, b.object->NetworkObjectId(), b.record},
        {"an agent of another match", agentSeenByA, agent.object->NetworkObjectId(), agent.record},
        {"its own root naming another", ownSeenByA, b.object->NetworkObjectId(), b.record},
    };
    for (const Case& c : cases) {
        engine::log::Capture log;
        {
            engine::World::Scope scope(h.client(0));
            c.root->DetectPuzzlerActivationServerRpc.Send(c.owner, kMatch);
        }
        h.Seconds(0.2);
        EXPECT_FALSE(c.record->spawned) << c.what;
        EXPECT_EQ(log.Count("DetectPuzzlerActivationServerRpc: refused from client"), 1u) << c.what;
    }
}

TEST_F(RootOnServer, AClientNamesItsLobbyIdForItselfOnlyAndAnUnknownOwnerIsOnlyLogged) {
    Participant a = SeatClient(0);
    h.Seconds(0.2);
    EXPECT_EQ(SettingsOf(server).queuePositions, (std::vector<QueuePosition>{{kLobbyClientId, ClientId(0)}}))
        << "sent when the player's root is spawned on its client";

    engine::log::Capture log;
    {
        engine::World::Scope scope(h.client(0));
        SeenBy(0, a)->NetworkSpawnServerRpc.Send(kLobbyClientId + 1, ClientId(1));
    }
    h.Seconds(0.2);
    EXPECT_EQ(SettingsOf(server).queuePositions.size(), 1u) << "refused for another client's id";
    EXPECT_TRUE(log.Contains("NetworkSpawnServerRpc: refused from client"));

    engine::World::Scope scope(server);
    a.root->DetectPuzzlerActivation(a.object->NetworkObjectId() + 1000, kMatch);
    EXPECT_TRUE(log.Contains("DetectPuzzlerActivation: no participant record"));
    EXPECT_FALSE(a.record->spawned);
}

TEST_F(RootOnServer, OnAHeadsetARemotePlayersAvatarShowsNoCameraOfItsOwn) {
    SettingsOf(h.client(0)).inputDeviceType = Korvel::GameManager::InputDeviceType::XR;
    Participant a = SeatClient(0);
    Participant b = SeatClient(1);
    {
        engine::World::Scope scope(server);
        b.object->NetworkShow(ClientId(0));
    }
    h.Seconds(0.2);
    auto cameraOf = [&](const Participant& p) {
        return SeenBy(0, p)->XRPrefab->transform().Find("Main Camera")->gameObject().activeSelf();
    };
    EXPECT_TRUE(cameraOf(a));
    EXPECT_FALSE(cameraOf(b));
    EXPECT_EQ(SeenBy(0, a)->playerObject(), SeenBy(0, a)->XRPrefab);
}

TEST(RootOnHost, AHostReportsItsRootDirectlyAndSendsNoLobbyId) {
    testing_support::NetHarness h{0, [](engine::World& w) { SetUpWorld(w, "Host"); }};
    ASSERT_TRUE(h.StartServer(/*host=*/true));
    engine::World::Scope scope(h.server());
    Participant p = Seat(h.server(), false, 0);
    h.Seconds(0.2);
    EXPECT_TRUE(SettingsOf(h.server()).queuePositions.empty());
    p.root->matchId = net::FixedString128(kMatch);
    EXPECT_TRUE(p.record->spawned) << "at the change, without the network";
}

// Whole processes: a dedicated server's match starts on its participants' own reports.
TEST(RootReports, AMatchOnADedicatedServerStartsAndDealsPiecesOnItsOwn) {
    using Sets = std::vector<std::pair<std::string, std::string>>;
    const Sets common = {
        {"useTestServer", "true"}, {"testServerListenPort", "9000"}, {"clientAccessKey", "k"}};
    Sets serverSets = common, clientSets = common;
    serverSets.push_back({"serverListenAddress", "127.0.0.1"});
    clientSets.push_back({"mode", "BATTLE"});
    testing_support::GameHarness h;
    auto& server = h.Start("server", "Server", serverSets, {"-players", "2", "-mode", "BATTLE"});
    h.Seconds(0.2);
    auto& client = h.Start("c0", "Client", clientSets);
    ASSERT_TRUE(h.Until([&] { return client.net().IsConnectedClient(); }));

    // Alone in the queue: seated with an agent after the wait, started once both are reported.
    MatchManager& listed = *server.world->Shared<MatchManager>();
    ASSERT_TRUE(h.Until([&] { return !listed.matches.empty(); }, 20));
    const std::string matchId = listed.matches.front().matchId;
    LevelManager& levels = *server.world->Shared<LevelManager>();
    for (PooledObject* r : levels.pooledObjects().InMatch(matchId)) {
        if (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent) {
            EXPECT_TRUE(r->spawned) << static_cast<int>(r->type);
        }
    }

    // Each selector deals on the process that moves its pieces: the client for its player, the server
    // for the agent.
    net::NetworkObject* local = client.net().LocalPlayerObject();
    ASSERT_NE(local, nullptr);
    PuzzlerController* own = local->gameObject().GetComponent<Puzzlers>()->puzzlerController();
    PooledObject* agent = levels.GetPooledObjects(PoolObjectTypes::Agent, matchId).at(0);
    PuzzlerController* agentController =
        agent->networkObject->gameObject().GetComponent<Puzzlers>()->puzzlerController();
    EXPECT_TRUE(h.Until([&] { return own->puzzlePiece && agentController->puzzlePiece; }, 10));
    PooledObject* player = levels.GetPooledObjects(PoolObjectTypes::Player, matchId).at(0);
    EXPECT_TRUE(
        player->networkObject->gameObject().GetComponent<PuzzlePieceSelectors>()->puzzlePieces.empty())
        << "the server does not deal a client's deck";
}

}  // namespace
