/*
 * Checks the in-memory transport alone, without a NetworkManager on top: ordering, loss, time-outs
 * and the flush on disconnect. Two transports share one network and a virtual clock, so a delay of
 * seconds costs no real time and nothing arrives unless a test steps. A test normally connects
 * first, then worsens the network conditions, sends, steps and looks at the events gathered on
 * each side.
 */
#include <net/MemoryNetwork.h>
#include <net/MemoryTransport.h>

#include <gtest/gtest.h>

namespace {

using net::Channel;
using net::TransportEvent;
using net::TransportEventType;

// The order of the members matters: the network is built from the clock and the transports from
// the network, and they are destroyed in reverse.
struct Pair {
    std::shared_ptr<engine::VirtualClock> clock = std::make_shared<engine::VirtualClock>();
    net::MemoryNetwork network{clock, 7};
    net::MemoryTransport server{network};
    net::MemoryTransport client{network};
    net::TransportSettings settings;
    net::ConnectionId toServer = 0;
    net::ConnectionId toClient = 0;
    std::vector<TransportEvent> serverEvents, clientEvents;

    // Advances the clock before polling, so whatever falls due within the step is seen by that
    // same poll.
    void Step(double seconds = 0.01) {
        clock->Advance(seconds);
        server.Poll(serverEvents);
        client.Poll(clientEvents);
    }
    // Overwrites just the port in settings, so a time-out set beforehand applies. It clears both
    // event lists, leaving a test with nothing but its own events. A failed ASSERT in here leaves
    // this function, not the calling test.
    void Connect() {
        settings.port = 0;
        ASSERT_TRUE(server.Listen(settings));
        settings.port = server.LocalPort();
        toServer = *client.Connect(settings);
        for (int i = 0; i < 100 && clientEvents.empty(); ++i)
            Step();
        ASSERT_EQ(serverEvents.size(), 1u);
        ASSERT_EQ(clientEvents.size(), 1u);
        ASSERT_EQ(clientEvents[0].type, TransportEventType::Connected);
        toClient = serverEvents[0].connection;
        serverEvents.clear();
        clientEvents.clear();
    }
    void Send(Channel ch, std::uint8_t tag) {
        std::uint8_t b[1] = {tag};
        ASSERT_TRUE(client.Send(toServer, ch, b));
    }
    std::vector<std::uint8_t> Received(Channel ch) {
        std::vector<std::uint8_t> out;
        for (auto& e : serverEvents) {
            if (e.type == TransportEventType::Data && e.channel == ch)
                out.push_back(e.data[0]);
        }
        return out;
    }
};

TEST(MemoryTransport, ReliableTrafficArrivesWholeAndInOrderUnderJitterAndLoss) {
    Pair p;
    p.Connect();
    // Set after Connect, so the handshake itself does not run under bad conditions.
    p.network.conditions = {0.02, 0.05, 0.5};
    for (std::uint8_t i = 0; i < 50; ++i)
        p.Send(Channel::ReliableOrdered, i);
    for (int i = 0; i < 20; ++i)
        p.Step();
    std::vector<std::uint8_t> expected;
    for (std::uint8_t i = 0; i < 50; ++i)
        expected.push_back(i);
    EXPECT_EQ(p.Received(Channel::ReliableOrdered), expected);
}

TEST(MemoryTransport, UnreliableTrafficIsSequencedSoAStaleStateNeverOvertakesANewerOne) {
    Pair p;
    p.Connect();
    p.network.conditions = {0.01, 0.1, 0.2};
    // Sends 200 packets 5 ms apart, one second in all, and the 0.3 s below drains the stragglers.
    // The tags stay under 256, so none wraps round and sorting stays meaningful.
    for (std::uint8_t i = 0; i < 200; ++i) {
        p.Send(Channel::UnreliableSequenced, i);
        p.Step(0.005);
    }
    for (int i = 0; i < 30; ++i)
        p.Step();
    auto got = p.Received(Channel::UnreliableSequenced);
    EXPECT_LT(got.size(), 200u) << "loss and reordering should have cost some packets";
    EXPECT_GT(got.size(), 20u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    // Sorted with no equal neighbours means strictly rising, so no packet came twice either.
    EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
}

TEST(MemoryTransport, AVanishedPeerIsReportedOnlyAfterTheTimeOut) {
    Pair p;
    p.settings.timeoutSeconds = 3;
    p.Connect();
    p.client.Vanish();
    // One large step is enough, since the time-out is judged by the clock: 2.9 s is under the
    // limit of 3 and 3.1 s is over it.
    p.Step(2.9);
    EXPECT_TRUE(p.serverEvents.empty());
    p.Step(0.2);
    ASSERT_EQ(p.serverEvents.size(), 1u);
    EXPECT_EQ(p.serverEvents[0].type, TransportEventType::Disconnected);
    EXPECT_TRUE(p.serverEvents[0].timedOut);
}

TEST(MemoryTransport, ConnectingToNobodyFailsAfterTheConnectTimeOut) {
    Pair p;
    p.settings.port = 9;
    p.settings.connectTimeoutSeconds = 2;
    // Connect on the pair is skipped on purpose, so no transport listens. The attempt stays silent
    // at 1.9 s and has failed by 2.1 s.
    p.client.Connect(p.settings);
    p.Step(1.9);
    EXPECT_TRUE(p.clientEvents.empty());
    p.Step(0.2);
    ASSERT_EQ(p.clientEvents.size(), 1u);
    EXPECT_EQ(p.clientEvents[0].type, TransportEventType::Disconnected);
}

TEST(MemoryTransport, AFlushingDisconnectDeliversWhatWasQueuedFirst) {
    Pair p;
    p.Connect();
    p.network.conditions.latencySeconds = 0.05;
    p.Send(Channel::ReliableOrdered, 1);
    // The packet is still on its way when this runs, held up by the latency; passing true makes
    // the close wait behind it.
    p.client.Disconnect(p.toServer, true);
    for (int i = 0; i < 20; ++i)
        p.Step();
    ASSERT_EQ(p.serverEvents.size(), 2u);
    EXPECT_EQ(p.serverEvents[0].type, TransportEventType::Data);
    EXPECT_EQ(p.serverEvents[1].type, TransportEventType::Disconnected);
    // Tells an orderly close from a lost peer, which is reported with the same event type.
    EXPECT_FALSE(p.serverEvents[1].timedOut);
    EXPECT_TRUE(p.clientEvents.empty()) << "the side that disconnects hears nothing";
}

}  // namespace
