/*
 * Drives a server and its clients through the life of a connection: start, approval or refusal,
 * time-outs, bad input, kicking and shutdown, over an in-memory network whose time moves as the
 * harness runs frames. A test sets the server's config and subscribes before StartServer, connects
 * clients, runs simulated time and then compares the ids that were reported with the managers'
 * state. Client index i in the harness normally gets id i + 1, because id 0 belongs to the
 * server's side. Calls made directly on a client's manager to start it mostly run inside that
 * client's World::Scope.
 */
#include <engine/LogCapture.h>
#include <net/Messages.h>
#include <net/NetworkError.h>

#include <gtest/gtest.h>

#include "platform/net/TestObjects.h"
#include "support/NetHarness.h"

namespace {

using net_test::kPlayer;
using net_test::RegisterTemplates;
using testing_support::NetHarness;

// Records the ids one manager reports, in order, so a test can compare whole lists and catch a
// duplicate as well as a missing notice. The handlers capture this, so an instance has to stay
// where it is after Watch: a copy or a move would leave them writing to the old object.
struct Notices {
    std::vector<std::uint64_t> connected, disconnected;
    engine::Subscription a, b;
    void Watch(net::NetworkManager& m) {
        a = m.OnClientConnected.Subscribe([this](std::uint64_t id) { connected.push_back(id); });
        b = m.OnClientDisconnected.Subscribe([this](std::uint64_t id) { disconnected.push_back(id); });
    }
};

// Approves a payload of "ok" with a player object, refuses anything else.
void ApproveOk(net::NetworkManager& m) {
    m.config.connectionApproval = true;
    m.config.playerTemplate = kPlayer;
    m.SetConnectionApprovalCallback(
        [](const net::ConnectionApprovalRequest& request, net::ApprovalAnswer answer) {
            // The payload is compared as raw bytes turned into a string. The same flag grants both
            // admission and the player object, and the third field is the text a refused client
            // later reads from DisconnectReason.
            const bool ok = std::string(request.payload.begin(), request.payload.end()) == "ok";
            answer({ok, ok, ok ? "" : "bad access"});
        });
}

TEST(Connection, ApprovalAdmitsWithThePayloadAndRefusesWithoutLeavingTraces) {
    NetHarness h(2, RegisterTemplates);
    ApproveOk(h.serverNet());
    Notices server, good, bad;
    server.Watch(h.serverNet());
    good.Watch(h.clientNet(0));
    bad.Watch(h.clientNet(1));
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectClient(0, NetHarness::Bytes("ok")));
    {
        // A successful return here means just that the attempt began; the refusal arrives during
        // the second of frames below.
        engine::World::Scope scope(h.client(1));
        ASSERT_TRUE(h.clientNet(1).StartClient(NetHarness::Bytes("nope")));
    }
    h.Seconds(1);

    EXPECT_EQ(server.connected, std::vector<std::uint64_t>{1});
    EXPECT_EQ(good.connected, std::vector<std::uint64_t>{1});
    EXPECT_EQ(h.clientNet(0).LocalClientId(), 1u);
    EXPECT_EQ(h.serverNet().ConnectedClientsIds(), std::vector<std::uint64_t>{1});
    ASSERT_NE(h.clientNet(0).LocalPlayerObject(), nullptr);
    EXPECT_TRUE(h.clientNet(0).LocalPlayerObject()->IsLocalPlayer());
    EXPECT_EQ(h.serverNet().GetPlayerObject(1), h.serverNet().GetSpawnedObject(1));

    EXPECT_TRUE(bad.connected.empty());
    // A client turned away before it was given an id reports 0 here, whereas one that was admitted
    // and later dropped reports its own id.
    EXPECT_EQ(bad.disconnected, std::vector<std::uint64_t>{0});
    EXPECT_EQ(h.clientNet(1).DisconnectReason(), "bad access");
    EXPECT_FALSE(h.clientNet(1).IsListening());
    EXPECT_TRUE(server.disconnected.empty()) << "a refused client was never connected";
    EXPECT_EQ(h.serverNet().SpawnedObjectCount(), 1u) << "no player object for the refused client";
    EXPECT_THROW(h.serverNet().GetPlayerObject(2), net::UnknownClientError);
}

TEST(Connection, AnApprovalAnsweredLaterWorksAndOneNeverAnsweredTimesOut) {
    NetHarness h(2, RegisterTemplates);
    auto& m = h.serverNet();
    m.config.connectionApproval = true;
    // The waits below add up against this limit: at 2 s the second client is still pending, and at
    // 3.5 s it has been dropped.
    m.config.approvalTimeoutSeconds = 3;
    // Keeps the answer callbacks beyond the call that delivered them, keyed by client id, so the
    // test can answer one client a second later and leave the other hanging.
    std::map<std::uint64_t, net::ApprovalAnswer> answers;
    m.SetConnectionApprovalCallback(
        [&](const net::ConnectionApprovalRequest& r, net::ApprovalAnswer a) { answers[r.clientId] = a; });
    Notices server;
    server.Watch(m);
    ASSERT_TRUE(h.StartServer());
    for (std::size_t i = 0; i < 2; ++i) {
        engine::World::Scope scope(h.client(i));
        h.clientNet(i).StartClient();
    }
    h.Seconds(1);
    ASSERT_EQ(answers.size(), 2u);
    answers[1]({true, false, ""});
    h.Seconds(1);
    EXPECT_TRUE(h.clientNet(0).IsConnectedClient());
    EXPECT_FALSE(h.clientNet(1).IsConnectedClient());
    h.Seconds(1.5);
    EXPECT_FALSE(h.clientNet(1).IsListening()) << "dropped once the approval time-out passed";
    // Answering for a client that is already gone must neither admit it nor raise a connected
    // notice, so both lists below still hold just client 1.
    answers[2]({true, false, ""});  // too late: ignored
    h.Seconds(0.5);
    EXPECT_EQ(m.ConnectedClientsIds(), std::vector<std::uint64_t>{1});
    EXPECT_EQ(server.connected, std::vector<std::uint64_t>{1});
}

TEST(Connection, APeerThatNeverCompletesApprovalIsDroppedSoItCannotHoldASlot) {
    // Starts without harness clients, so the single slot allowed below is free for the silent
    // peer.
    NetHarness h(0);
    h.serverNet().config.approvalTimeoutSeconds = 2;
    h.serverNet().config.transport.maxConnections = 1;
    ASSERT_TRUE(h.StartServer());
    // A bare transport with no NetworkManager behind it: it connects but sends no Hello, so the
    // server is left waiting at the approval stage.
    net::MemoryTransport silent(h.network());
    net::TransportSettings s;
    s.port = testing_support::kHarnessPort;
    silent.Connect(s);
    std::vector<net::TransportEvent> events;
    // The harness does not know this transport, so it has to be polled by hand after each frame.
    // Events pile up in the vector, which is why the expected size grows from 1 to 2.
    auto step = [&](double seconds) {
        for (double t = 0; t < seconds; t += testing_support::kNetFrame) {
            h.Frame();
            silent.Poll(events);
        }
    };
    // The limit is 2 s: nothing but the Connected event is there at 1.9 s, and the drop has come
    // by about 2.2 s.
    step(1.9);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, net::TransportEventType::Connected);
    step(0.3);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, net::TransportEventType::Disconnected);
    // The slot is free again.
    engine::World& late = h.AddWorld("late");
    // Index 0 is the world just added, as the harness began with none. With one slot in total,
    // this connect can succeed only if the silent peer's slot was released.
    ASSERT_TRUE(h.ConnectClient(0));
    EXPECT_TRUE(NetHarness::Net(late).IsConnectedClient());
}

TEST(Connection, AMalformedMessageDisconnectsItsSenderWithOneLogLineAndTheServerGoesOn) {
    NetHarness h(1);
    Notices server;
    server.Watch(h.serverNet());
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    net::MemoryTransport rogue(h.network());
    net::TransportSettings s;
    s.port = testing_support::kHarnessPort;
    auto id = rogue.Connect(s);
    std::vector<net::TransportEvent> events;
    // Nothing can be sent before the transport reports the connection, so this runs frames until
    // the first event comes in.
    while (events.empty()) {
        h.Frame();
        rogue.Poll(events);
    }
    net::WireWriter hello;
    // A proper greeting with an empty payload makes the peer a full client with id 2, so what
    // follows tests the removal of an admitted client and not a failed handshake.
    net::EncodeBody(hello, net::HelloMessage{net::kProtocolVersion, {}});
    std::vector<std::uint8_t> packet;
    net::AppendFramed(packet, net::MessageKind::Hello, hello.view());
    rogue.Send(*id, net::Channel::ReliableOrdered, packet);
    h.Seconds(0.2);
    ASSERT_EQ(h.serverNet().ConnectedClientsIds().size(), 2u);

    // Capturing begins after the handshake, so the count covers the bad packet alone.
    engine::log::Capture log;
    // A valid kind byte followed by bytes that do not decode as that message.
    const std::vector<std::uint8_t> garbage = {static_cast<std::uint8_t>(net::MessageKind::Spawn), 3, 1, 2};
    rogue.Send(*id, net::Channel::ReliableOrdered, garbage);
    for (int i = 0; i < 10; ++i) {
        h.Frame();
        rogue.Poll(events);
    }
    EXPECT_EQ(log.Count("malformed"), 1u);
    EXPECT_EQ(events.back().type, net::TransportEventType::Disconnected);
    EXPECT_EQ(server.disconnected, std::vector<std::uint64_t>{2});
    EXPECT_EQ(h.serverNet().ConnectedClientsIds(), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(h.clientNet(0).IsConnectedClient());
}

TEST(Connection, ShuttingDownLastsUntilTheTransportHasClosed) {
    NetHarness h(1);
    Notices server, client;
    server.Watch(h.serverNet());
    client.Watch(h.clientNet(0));
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& c = h.clientNet(0);
    c.Shutdown();
    EXPECT_TRUE(c.ShutdownInProgress());
    EXPECT_FALSE(c.IsConnectedClient());
    // Shutdown takes effect for callers at once, but the transport still needs frames to close,
    // and a start in between is refused.
    EXPECT_FALSE(c.StartClient()) << "no new run while the old one closes";
    h.Frame();
    EXPECT_TRUE(h.Until([&] { return !c.ShutdownInProgress(); }, 0.1));
    h.Seconds(0.2);
    EXPECT_TRUE(client.disconnected.empty()) << "a shutdown asked for here is no surprise";
    EXPECT_EQ(server.disconnected, std::vector<std::uint64_t>{1});
    ASSERT_TRUE(h.ConnectClient(0));
    // Ids are not reused: the same world was client 1 before and comes back as 2, so an old id
    // cannot come to mean a newer connection.
    EXPECT_EQ(c.LocalClientId(), 2u) << "every connection gets the next id";
}

TEST(Connection, AClientThatVanishesIsReportedDisconnectedAfterTheTimeOut) {
    NetHarness h(1);
    h.serverNet().config.transport.timeoutSeconds = 4;
    Notices server;
    server.Watch(h.serverNet());
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    // Unlike Shutdown, this tells the other side nothing, so the server can notice only through
    // silence. With a limit of 4 s, 3.8 s reports nothing and 4.2 s reports the loss.
    h.transport(h.client(0))->Vanish();
    h.Seconds(3.8);
    EXPECT_TRUE(server.disconnected.empty());
    h.Seconds(0.4);
    EXPECT_EQ(server.disconnected, std::vector<std::uint64_t>{1});
}

TEST(Connection, TheServerCanDisconnectAClientAndSayWhy) {
    NetHarness h(2);
    Notices server, kicked;
    server.Watch(h.serverNet());
    kicked.Watch(h.clientNet(0));
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    h.serverNet().DisconnectClient(1, "match over");
    h.Seconds(0.2);
    // The client had been admitted, so its own notice carries its id, 1, along with the server's
    // reason.
    EXPECT_EQ(kicked.disconnected, std::vector<std::uint64_t>{1});
    EXPECT_EQ(h.clientNet(0).DisconnectReason(), "match over");
    EXPECT_EQ(server.disconnected, std::vector<std::uint64_t>{1});
    EXPECT_EQ(h.serverNet().ConnectedClientsIds(), std::vector<std::uint64_t>{2});
    EXPECT_THROW(h.serverNet().DisconnectClient(1), net::UnknownClientError);
}

TEST(Connection, AHostIsServerAndClientZeroWithItsOwnPlayerObject) {
    NetHarness h(1, RegisterTemplates);
    auto& m = h.serverNet();
    m.config.playerTemplate = kPlayer;
    Notices host;
    host.Watch(m);
    ASSERT_TRUE(h.StartServer(true));
    EXPECT_TRUE(m.IsHost());
    EXPECT_TRUE(m.IsConnectedClient());
    EXPECT_EQ(m.LocalClientId(), 0u);
    // The host's own client counts as connected as soon as StartServer returns, without a frame
    // being run.
    EXPECT_EQ(host.connected, std::vector<std::uint64_t>{0});
    ASSERT_NE(m.LocalPlayerObject(), nullptr);
    EXPECT_TRUE(m.LocalPlayerObject()->IsLocalPlayer());
    ASSERT_TRUE(h.ConnectAll());
    EXPECT_EQ(m.ConnectedClientsIds(), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(h.client(0).FindObjectsOfType<net::NetworkObject>().size(), 2u) << "both player objects";
}

}  // namespace
