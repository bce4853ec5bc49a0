/*
 * Checks what the peers of a session see of the server's networked objects: spawns, variables,
 * rpcs, visibility, custom instance handlers and moving transforms. The server creates a piece and
 * spawns it, frames carry the messages, and CopyOn finds a client's counterpart by network id, so
 * state is compared across separate worlds. Client index 0 is client id 1, index 1 is id 2 and so
 * on, and both numberings appear side by side. Many tests count packets, states or log lines as
 * well as results, because sending too much would otherwise pass unnoticed.
 */
#include <engine/LogCapture.h>
#include <net/Messages.h>
#include <net/NetworkError.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <set>

#include "platform/net/TestObjects.h"
#include "support/NetHarness.h"

namespace {

using net_test::MakePiece;
using net_test::Probe;
using net_test::ProbeOf;
using net_test::RegisterTemplates;
using testing_support::NetHarness;

// The client's copy of a server object, or null.
net::NetworkObject* CopyOn(NetHarness& h, std::size_t client, const net::NetworkObject& o) {
    return h.clientNet(client).GetSpawnedObject(o.NetworkObjectId());
}

// A piece the server spawns, owned by the client `owner` (the server's own for 0), once the clients have it.
net::NetworkObject& SpawnedPiece(NetHarness& h, std::uint64_t owner) {
    auto& o = MakePiece(h.server());
    {
        engine::World::Scope scope(h.server());
        if (owner)
            o.SpawnWithOwnership(owner);
        else
            o.Spawn();
    }
    // Callers go on to dereference CopyOn without a null check, so the spawn must have arrived
    // before this returns.
    h.Seconds(0.1);
    return o;
}

// Spawns pieces no client can see, not even their owner, until NetworkShow is called for it. The
// visibility check is set before the spawn, because a piece without one is shown to clients as it
// spawns. No frame is run here, so the caller has to step time.
std::vector<net::NetworkObject*> Hidden(NetHarness& h, int count, std::uint64_t owner = 0) {
    std::vector<net::NetworkObject*> out;
    for (int i = 0; i < count; ++i) {
        auto& o = MakePiece(h.server());
        o.CheckObjectVisibility = [](std::uint64_t) { return false; };
        engine::World::Scope scope(h.server());
        if (owner) {
            o.SpawnWithOwnership(owner);
        } else {
            o.Spawn();
        }
        out.push_back(&o);
    }
    return out;
}

TEST(Replication, ASpawnCarriesTheStateAndChangesFollowWithOldAndNewOnEveryPeer) {
    NetHarness h(2, RegisterTemplates);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& o = MakePiece(h.server());
    Probe& p = ProbeOf(o);
    // Written before the spawn, so both values travel as starting state and the clients record no
    // change for them.
    p.score = 5;
    p.label = "board";
    {
        engine::World::Scope scope(h.server());
        o.Spawn();
    }
    h.Seconds(0.1);
    for (std::size_t c = 0; c < 2; ++c) {
        auto* copy = CopyOn(h, c, o);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ProbeOf(*copy).score.Value(), 5);
        EXPECT_EQ(ProbeOf(*copy).label.Value(), "board");
        EXPECT_EQ(ProbeOf(*copy).spawns, 1);
        EXPECT_TRUE(ProbeOf(*copy).scoreChanges.empty()) << "the starting state is no change";
        EXPECT_FALSE(copy->IsOwner());
    }
    // Two writes within one tick. The server notes each step, 5 to 7 and 7 to 9, while a client
    // gets one change from 5 to 9 and never sees the 7.
    p.score = 7;
    p.score = 9;
    h.Seconds(0.1);
    EXPECT_EQ(p.scoreChanges, (std::vector<std::pair<int, int>>{{0, 5}, {5, 7}, {7, 9}}));
    for (std::size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(ProbeOf(*CopyOn(h, c, o)).scoreChanges, (std::vector<std::pair<int, int>>{{5, 9}}))
            << "changes are collected once a tick";
    }
    auto* copy = CopyOn(h, 0, o);
    EXPECT_THROW(ProbeOf(*copy).score = 1, net::NetworkError) << "only the server writes";
    // A label that is too long throws before anything is stored, so the old text survives, as the
    // next check shows.
    EXPECT_THROW(p.label = std::string(62, 'x'), std::length_error) << "never cut silently";
    EXPECT_EQ(p.label.Value(), "board");

    // This counter is shared by all probes, and so by other tests in the process; hence the
    // difference is compared and not the total.
    const int despawnsBefore = Probe::despawnsEverywhere;
    // The id is read before Despawn, since the lookups afterwards need the value the object had
    // while spawned.
    const std::uint64_t id = o.NetworkObjectId();
    {
        engine::World::Scope scope(h.server());
        o.Despawn();
    }
    h.Frame();
    EXPECT_EQ(h.clientNet(0).GetSpawnedObject(id), nullptr);
    EXPECT_EQ(Probe::despawnsEverywhere - despawnsBefore, 3) << "the server and both clients";
    // The copy is out of the spawned table after one frame; that its components have left the
    // client's world is checked a frame later.
    h.Frame();
    EXPECT_EQ(h.client(0).FindObjectsOfType<Probe>().size(), 0u);
}

TEST(Replication, AClientOfAnotherMatchNeverHearsOfTheFirstClientsObjects) {
    NetHarness h(2, RegisterTemplates);
    std::set<std::uint64_t> heardByB;
    // Listens to the raw packets going to the second client, which has id 2. This is stricter than
    // looking at its objects, as it also catches a message the client would receive and quietly
    // ignore.
    h.Tap(h.client(1), [&](net::Channel, std::span<const std::uint8_t> packet) {
        std::vector<net::Message> messages;
        net::DecodePacket(packet, messages);
        for (auto& m : messages) {
            std::visit(
                [&](const auto& msg) {
                    // Message kinds without an objectId are skipped at compile time, and a new
                    // kind that has one is covered without touching this test.
                    if constexpr (requires { msg.objectId; })
                        heardByB.insert(msg.objectId);
                },
                m);
        }
    });
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto matchA = Hidden(h, 3, 1);
    auto matchB = Hidden(h, 2, 2);
    h.Seconds(0.1);
    EXPECT_TRUE(heardByB.empty()) << "hidden from the start";

    engine::World::Scope scope(h.server());
    for (auto* o : matchA)
        o->NetworkShow(1);
    for (auto* o : matchB)
        o->NetworkShow(2);
    h.Seconds(0.1);
    for (auto* o : matchA) {
        // Each pass stirs up a different sort of traffic: a variable, an rpc and a change of
        // parent. Client 2 is named as an rpc target although it cannot see the piece, and must
        // still hear nothing.
        ProbeOf(*o).score = 3;
        ProbeOf(*o).pop.Send({1, 2}, 11);
        // The first piece gets no parent, and the other two are placed under it.
        o->TrySetParent(matchA[0] == o ? nullptr : matchA[0]);
    }
    h.Seconds(0.1);
    // The owner moves its piece; the server passes it on to the others that see it, and to nobody else.
    CopyOn(h, 0, *matchA[1])->transform().SetLocalPosition({1, 2, 3});
    h.Seconds(0.5);
    std::vector<std::uint64_t> idsA;
    for (auto* o : matchA)
        idsA.push_back(o->NetworkObjectId());
    {
        engine::World::Scope s(h.server());
        matchA[2]->Despawn();
    }
    h.Seconds(0.1);

    for (auto id : idsA)
        EXPECT_EQ(heardByB.count(id), 0u);
    // The counter-check: the tap does pick up ids the second client is allowed to see, so the
    // empty result for the first match means something.
    for (auto* o : matchB)
        EXPECT_EQ(heardByB.count(o->NetworkObjectId()), 1u);
    EXPECT_EQ(ProbeOf(*CopyOn(h, 0, *matchA[0])).pops, std::vector<std::uint64_t>{11});
    EXPECT_NEAR(matchA[1]->transform().localPosition().y, 2.0f, 1e-3f);
    EXPECT_EQ(matchA[0]->Observers(), std::vector<std::uint64_t>{1});
    EXPECT_FALSE(matchA[0]->IsNetworkVisibleTo(2));

    // What each client observes, asked of the manager: its own match only, without the despawned piece.
    auto observed = [&](std::uint64_t client) {
        // Sorted by pointer on both sides, so the comparison does not depend on the order in which
        // the manager lists them.
        auto seen = h.serverNet().ObjectsObservedBy(client);
        std::sort(seen.begin(), seen.end());
        return seen;
    };
    auto sorted = [](std::vector<net::NetworkObject*> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    EXPECT_EQ(observed(1), sorted({matchA[0], matchA[1]}));
    EXPECT_EQ(observed(2), sorted(matchB));
    EXPECT_TRUE(observed(0).empty()) << "the server's own client";
    EXPECT_TRUE(observed(9).empty()) << "an unknown client";
}

TEST(Replication, ALateShowCarriesTheCurrentStateAndHidingDespawnsForThatClientOnly) {
    NetHarness h(2, RegisterTemplates);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto* o = Hidden(h, 1)[0];
    Probe& p = ProbeOf(*o);
    // Writes 10, 20, 30 and 40, each in a frame of its own, while nobody can see the piece. The
    // later show must deliver 40 as starting state, not as a replay of four changes.
    for (int i = 1; i <= 4; ++i) {
        p.score = i * 10;
        h.Frame();
    }
    p.place = engine::Vector3(1, 2, 3);
    engine::World::Scope scope(h.server());
    o->NetworkShow(1);
    o->NetworkShow(2);
    h.Seconds(0.1);
    auto* copy = CopyOn(h, 0, *o);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ProbeOf(*copy).score.Value(), 40);
    EXPECT_EQ(ProbeOf(*copy).place.Value(), engine::Vector3(1, 2, 3));
    EXPECT_TRUE(ProbeOf(*copy).scoreChanges.empty());

    // Hides the piece from client 2 before the next write, so the change from 40 to 41 reaches
    // client 1 alone, and client 2 loses its copy although the server's object lives on.
    o->NetworkHide(2);
    p.score = 41;
    h.Seconds(0.1);
    EXPECT_EQ(CopyOn(h, 1, *o), nullptr);
    EXPECT_EQ(ProbeOf(*CopyOn(h, 0, *o)).scoreChanges, (std::vector<std::pair<int, int>>{{40, 41}}));
    EXPECT_THROW(o->NetworkShow(9), net::UnknownClientError);
}

TEST(Replication, AClientRpcReachesExactlyItsTargetList) {
    NetHarness h(3, RegisterTemplates);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& o = MakePiece(h.server());
    engine::World::Scope scope(h.server());
    o.Spawn();
    h.Frame();
    // Client 3 is named twice and 77 is no connected client. The call must reach 1 and 3 once
    // each, pass over the unknown id without an error and leave client 2 out.
    ProbeOf(o).pop.Send({1, 3, 3, 77}, 5);
    h.Seconds(0.1);
    EXPECT_EQ(ProbeOf(*CopyOn(h, 0, o)).pops, std::vector<std::uint64_t>{5});
    EXPECT_TRUE(ProbeOf(*CopyOn(h, 1, o)).pops.empty());
    EXPECT_EQ(ProbeOf(*CopyOn(h, 2, o)).pops, std::vector<std::uint64_t>{5})
        << "a repeated target hears it once";
    EXPECT_TRUE(ProbeOf(o).pops.empty()) << "a dedicated server is no client";
}

TEST(Replication, AServerRpcHandlerSeesTheRealSender) {
    NetHarness h(2, RegisterTemplates);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& o = MakePiece(h.server());
    {
        engine::World::Scope scope(h.server());
        o.SpawnWithOwnership(1);
    }
    h.Seconds(0.1);
    ASSERT_TRUE(CopyOn(h, 0, o)->IsOwner());
    {
        // Client 2 does not own the piece but may call this rpc all the same. The callers pass
        // text only, so the ids checked below have to come from the connection a call arrived on.
        engine::World::Scope scope(h.client(1));
        ProbeOf(*CopyOn(h, 1, o)).ask.Send("from two");
    }
    {
        engine::World::Scope scope(h.client(0));
        ProbeOf(*CopyOn(h, 0, o)).ask.Send("from one");
    }
    h.Seconds(0.1);
    auto asks = ProbeOf(o).asks;
    // The order in which two clients' calls arrive is not part of what is tested, so the pairs are
    // sorted first.
    std::sort(asks.begin(), asks.end());
    EXPECT_EQ(asks, (std::vector<std::pair<std::uint64_t, std::string>>{{1, "from one"}, {2, "from two"}}));
}

TEST(Replication, AClientOverItsServerRpcBudgetIsCutOffAndAnHonestOneIsNot) {
    NetHarness h(2, RegisterTemplates);
    h.serverNet().config.rpcBudgetPerSecond = 10;  // a bucket of 50
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& o = SpawnedPiece(h, 0);
    auto send = [&](std::size_t client, int count, const std::string& text) {
        engine::World::Scope scope(h.client(client));
        for (int i = 0; i < count; ++i)
            ProbeOf(*CopyOn(h, client, o)).ask.Send(text);
    };
    auto from = [&](const std::string& text) {
        return std::count_if(ProbeOf(o).asks.begin(), ProbeOf(o).asks.end(),
                             [&](const auto& a) { return a.second == text; });
    };
    engine::log::Capture log;
    for (int second = 0; second < 10; ++second) {
        // Ten rounds of 9 make 90 calls, well over the 50 a full bucket holds, so they all get
        // through only if the bucket refills with time.
        send(0, 9, "honest");  // just under the rate, for longer than a bucket lasts
        h.Seconds(1);
    }
    EXPECT_EQ(from("honest"), 90);

    // This client has sent no rpc so far, so its bucket is full: of 60 calls, 50 pass and 10 are
    // dropped.
    send(1, 60, "burst");
    h.Seconds(0.1);
    EXPECT_EQ(from("burst"), 50) << "a bucketful goes through, the rest is dropped";
    EXPECT_TRUE(h.clientNet(1).IsConnectedClient()) << "a burst alone is no reason to cut a client off";
    // Just a tenth of a second has gone by since the burst, so the bucket has hardly refilled.
    // Going over again this soon ends the connection, and none of these calls reaches the handler.
    send(1, 60, "flood");
    h.Seconds(0.1);
    EXPECT_EQ(from("flood"), 0);
    EXPECT_FALSE(h.clientNet(1).IsConnectedClient());
    EXPECT_TRUE(h.clientNet(0).IsConnectedClient());
    EXPECT_EQ(h.serverNet().Stats().clientsOverBudget, 1u);
    // One line for the client, not one for every dropped call, so a flood cannot fill the log too.
    EXPECT_EQ(log.Count("far over its budget"), 1u);
}

TEST(Replication, TheHostsOwnClientHearsRpcsAndChangesLocallyOnce) {
    NetHarness h(1, RegisterTemplates);
    ASSERT_TRUE(h.StartServer(true));
    ASSERT_TRUE(h.ConnectAll());
    auto& o = MakePiece(h.server());
    engine::World::Scope scope(h.server());
    o.Spawn();
    Probe& p = ProbeOf(o);
    // Written after Spawn, so even the remote client sees it as a change from 0 to 3 and not as
    // starting state.
    p.score = 3;
    // Names the host's own client, 0, and the remote one. The host's part runs on the server's own
    // object, and must run just once.
    p.pop.Send({0, 1}, 8);
    p.ask.Send("host");
    h.Seconds(0.1);
    EXPECT_EQ(p.scoreChanges, (std::vector<std::pair<int, int>>{{0, 3}}));
    EXPECT_EQ(p.pops, std::vector<std::uint64_t>{8});
    EXPECT_EQ(p.asks, (std::vector<std::pair<std::uint64_t, std::string>>{{0, "host"}}));
    EXPECT_EQ(ProbeOf(*CopyOn(h, 0, o)).pops, std::vector<std::uint64_t>{8});
    EXPECT_EQ(ProbeOf(*CopyOn(h, 0, o)).scoreChanges, (std::vector<std::pair<int, int>>{{0, 3}}));
}

// Makes and destroys pieces in place of the manager and keeps count. It holds a reference to its
// world, so that world must outlive it.
struct CountingHandler : net::NetworkInstanceHandler {
    engine::World& world;
    std::vector<std::uint64_t> owners;
    int destroyed = 0;
    explicit CountingHandler(engine::World& w) : world(w) {}
    // Leaves the position and rotation unused. The test relies on the manager placing the object
    // afterwards, and checks that the copy stands where the server's piece does.
    net::NetworkObject* Instantiate(std::uint64_t owner, engine::Vector3, engine::Quaternion) override {
        owners.push_back(owner);
        return &MakePiece(world);
    }
    // The handler must dispose of the object itself; counting alone would leave it in the world.
    void Destroy(net::NetworkObject& o) override {
        ++destroyed;
        world.Destroy(o.gameObject());
    }
};

TEST(Replication, InstanceHandlersMakeAndDisposeOfTheirTemplatesObjects) {
    NetHarness h(1, RegisterTemplates);
    auto clientHandler = std::make_unique<CountingHandler>(h.client(0));
    auto serverHandler = std::make_unique<CountingHandler>(h.server());
    // Plain pointers are taken before ownership moves to the managers, so the counters can still
    // be read. They do not keep the handlers alive.
    auto* onClient = clientHandler.get();
    auto* onServer = serverHandler.get();
    ASSERT_TRUE(h.clientNet(0).AddInstanceHandler(net_test::kPiece, std::move(clientHandler)));
    ASSERT_TRUE(h.serverNet().AddInstanceHandler(net_test::kPiece, std::move(serverHandler)));
    // A template takes one handler at a time: the second is refused and the first stays in charge,
    // as the counts below confirm.
    EXPECT_FALSE(
        h.serverNet().AddInstanceHandler(net_test::kPiece, std::make_unique<CountingHandler>(h.server())));
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& o = MakePiece(h.server());
    o.transform().SetLocalPosition({4, 0, 0});
    {
        engine::World::Scope scope(h.server());
        o.SpawnWithOwnership(1);
    }
    h.Seconds(0.1);
    EXPECT_EQ(onClient->owners, std::vector<std::uint64_t>{1});
    EXPECT_EQ(CopyOn(h, 0, o)->transform().localPosition(), engine::Vector3(4, 0, 0))
        << "placed as on the server";
    {
        engine::World::Scope scope(h.server());
        // Passing true also disposes of the server's object, which is how the server's handler
        // comes to count one.
        o.Despawn(true);
    }
    h.Seconds(0.1);
    EXPECT_EQ(onServer->destroyed, 1);
    EXPECT_EQ(onClient->destroyed, 1);
    // The server handler's counter has been read by now, since it is not safe to use the plain
    // pointer once the manager lets go of the handler.
    EXPECT_TRUE(h.serverNet().RemoveInstanceHandler(net_test::kPiece));
    EXPECT_FALSE(h.serverNet().RemoveInstanceHandler(net_test::kPiece));
}

// A client sends what it moves at the client rate (20 a second by default), every piece in the same
// frames, so that two pieces moving out of step still cost one packet a send; with the client rate off,
// each goes at its own rate (30) in frames of its own.
TEST(Replication, AClientSendsThePiecesItMovesAtItsRateInSharedFrames) {
    struct Case {
        double clientRate;
        unsigned states;   // each piece's, in a second of moving
        unsigned packets;  // unreliable packets the server gets in that second, at most
    };
    // With the default of 20 a second, both pieces share frames, so 20 states each cost about 20
    // packets, and 21 are allowed. With 0 each goes at 30 in frames of its own, so two times 30
    // makes 60, and 62 are allowed.
    for (const Case c : {Case{net::NetworkConfig{}.clientTransformRate, 20, 21}, Case{0, 30, 62}}) {
        NetHarness h(2, RegisterTemplates);
        unsigned packets = 0;
        bool counting = false;
        h.Tap(h.server(), [&](net::Channel ch, std::span<const std::uint8_t>) {
            // Adds 1 or 0: packets outside the measured second, and those on the reliable channel,
            // do not count.
            packets += counting && ch == net::Channel::UnreliableSequenced;
        });
        h.clientNet(0).config.clientTransformRate = c.clientRate;
        ASSERT_TRUE(h.StartServer());
        ASSERT_TRUE(h.ConnectAll());
        auto& o = SpawnedPiece(h, 1);
        auto& other = SpawnedPiece(h, 1);
        auto* held = CopyOn(h, 0, o);
        auto* second = CopyOn(h, 0, other);
        auto& sender = *held->gameObject().GetComponent<net::NetworkTransform>();
        const auto before = sender.StatesSent();
        counting = true;
        for (int frame = 0; frame < 60; ++frame) {
            held->transform().SetLocalPosition({frame * 0.1f, 1, 0});
            // Starting later puts the two pieces out of step. If each kept its own timer, the
            // packet count would be about double and break the first case's limit.
            if (frame > 0)  // one frame behind the first
                second->transform().SetLocalPosition({frame * 0.1f, 2, 0});
            h.Frame();
        }
        counting = false;
        const auto sent = sender.StatesSent() - before;
        // One state either way is allowed, because the second that is measured need not line up
        // with the sending intervals.
        EXPECT_GE(sent, c.states - 1) << "client rate " << c.clientRate;
        EXPECT_LE(sent, c.states + 1) << "client rate " << c.clientRate;
        EXPECT_LE(packets, c.packets) << "client rate " << c.clientRate;
        h.Seconds(0.2);
        // The last frame is number 59, so the pieces stop at 59 * 0.1 = 5.9.
        EXPECT_NEAR(o.transform().localPosition().x, 5.9f, 1e-3f);
        EXPECT_NEAR(CopyOn(h, 1, o)->transform().localPosition().x, 5.9f, 1e-3f);
        EXPECT_NEAR(other.transform().localPosition().x, 5.9f, 1e-3f);
        // Read after 0.2 s at rest, when the repeats of the resting state are over, so any further
        // state would be a needless one.
        const auto settled = sender.StatesSent();
        h.Seconds(0.5);
        EXPECT_EQ(sender.StatesSent(), settled) << "nothing is sent while it stands still";
    }
}

// A client that draws eases what it observes between the states it gets; a headless one jumps from state
// to state. Both end where the owner left the piece.
TEST(Replication, AnObserverThatDrawsEasesAHeldPieceBetweenStatesAndEndsWhereItStopped) {
    NetHarness h(3, RegisterTemplates);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    // Switched on for the client at index 1 alone; the one at index 2 keeps the default and serves
    // as the comparison.
    h.clientNet(1).config.smoothObservedTransforms = true;
    auto& o = SpawnedPiece(h, 1);
    auto* held = CopyOn(h, 0, o);
    auto* eased = CopyOn(h, 1, o);
    auto* jumping = CopyOn(h, 2, o);
    int easedMoves = 0, jumps = 0;
    float easedX = eased->transform().localPosition().x, jumpingX = jumping->transform().localPosition().x;
    for (int frame = 1; frame <= 60; ++frame) {
        held->transform().SetLocalPosition({frame * 0.1f, 1, 0});
        h.Frame();
        // Counts the frames in which x differs at all from the frame before. The exact comparison
        // of floats is intended, since an untouched position keeps the same bits.
        easedMoves += eased->transform().localPosition().x != easedX;
        jumps += jumping->transform().localPosition().x != jumpingX;
        easedX = eased->transform().localPosition().x;
        jumpingX = jumping->transform().localPosition().x;
    }
    // About 15 states over 60 frames means roughly one jump in four frames, whereas easing has to
    // show movement in at least 35 of them.
    EXPECT_LE(jumps, 20) << "an observer gets about 15 states a second";
    EXPECT_GE(easedMoves, 35) << "and one that draws moves in most frames between them";
    h.Seconds(0.5);
    EXPECT_NEAR(eased->transform().localPosition().x, 6, 1e-3f);
    EXPECT_NEAR(jumping->transform().localPosition().x, 6, 1e-3f);
    EXPECT_NEAR(o.transform().localPosition().x, 6, 1e-3f);
}

TEST(Replication, APieceTheServerMovesReachesItsObserversAndOneGoneWithAStateOwedIsDropped) {
    NetHarness h(1, RegisterTemplates);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& o = SpawnedPiece(h, net::kServerClientId);
    auto& sender = *o.gameObject().GetComponent<net::NetworkTransform>();
    // Lets the states that follow the spawn die down first, so the difference measured below
    // belongs to the one move.
    h.Seconds(0.2);
    const auto idle = sender.StatesSent();
    o.transform().SetLocalPosition({3, 1, 0});
    h.Seconds(0.2);
    EXPECT_NEAR(CopyOn(h, 0, o)->transform().localPosition().x, 3, 1e-3f);
    EXPECT_EQ(sender.StatesSent(), idle + 1 + net::NetworkTransform::kRestRepeats)
        << "one change, then its resting repeats";
    // Taken beforehand, as the object must not be used once Despawn(true) has disposed of it.
    const auto id = o.NetworkObjectId();
    // No frame runs between this move and the despawn, so the piece goes while its new state is
    // still waiting to be sent.
    o.transform().SetLocalPosition({4, 1, 0});
    {
        engine::World::Scope scope(h.server());
        o.Despawn(true);
    }
    h.Seconds(0.2);  // the owed state is forgotten with the object
    EXPECT_EQ(h.clientNet(0).GetSpawnedObject(id), nullptr);
}

TEST(Replication, TheServerPassesAHeldPieceOnAtTheObserversRateAndCountsAndReportsEachClientsBytes) {
    NetHarness h(2, RegisterTemplates);
    h.serverNet().config.trafficReportSeconds = 1;
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    engine::log::Capture log;
    auto& o = SpawnedPiece(h, 1);
    auto* held = CopyOn(h, 0, o);
    const auto slot = static_cast<std::size_t>(net::MessageKind::Transform);
    // A difference is taken because the count runs from the start of the session. The owner is not
    // sent its own moves back, so with two clients there is one observer, and the count can be
    // compared directly with the rate for a single observer.
    const auto passedOnBefore = h.serverNet().Stats().messagesByKind[slot];
    const auto sentBefore = held->gameObject().GetComponent<net::NetworkTransform>()->StatesSent();
    for (int frame = 0; frame < 60; ++frame) {  // a second
        held->transform().SetLocalPosition({frame * 0.1f, 1, 0});
        h.Frame();
    }
    const auto sent = held->gameObject().GetComponent<net::NetworkTransform>()->StatesSent() - sentBefore;
    const auto passedOn = h.serverNet().Stats().messagesByKind[slot] - passedOnBefore;
    EXPECT_GE(sent, static_cast<unsigned>(h.clientNet(0).config.clientTransformRate) - 1)
        << "the owner sends at the client rate";
    const double rate = h.serverNet().config.observerTransformRate;
    EXPECT_GE(passedOn, rate - 1);
    EXPECT_LE(passedOn, rate + 1) << "the other client gets it at the observers' rate";
    h.Seconds(0.2);
    EXPECT_NEAR(CopyOn(h, 1, o)->transform().localPosition().x, 5.9f, 1e-3f) << "and where it stopped";

    const auto traffic = h.serverNet().TrafficByClient();
    ASSERT_EQ(traffic.size(), 2u);
    EXPECT_EQ(traffic[0].clientId, 1u);
    // Client 1 holds the piece, so its states count as bytes in for it and as bytes out for client
    // 2, to which they are passed on.
    EXPECT_GT(traffic[0].bytesIn, traffic[1].bytesIn) << "the mover sends, the watcher hardly does";
    EXPECT_GT(traffic[1].bytesOut, 0u);
    EXPECT_TRUE(log.Contains("Traffic over the last")) << "reported once the period is over";
    EXPECT_TRUE(log.Contains("busiest client 1:"));
}

TEST(Replication, WhereAHeldPieceCameToRestSurvivesTheLossOfItsLastState) {
    NetHarness h(1, RegisterTemplates);
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    auto& o = SpawnedPiece(h, 1);
    auto* held = CopyOn(h, 0, o);
    // Frame 29 is the last, so the piece first comes to rest at 2.9, the value the server must
    // still show after the loss below.
    for (int frame = 0; frame < 30; ++frame) {
        held->transform().SetLocalPosition({frame * 0.1f, 1, 0});
        h.Frame();
    }
    h.Seconds(0.1);
    held->transform().SetLocalPosition({7, 1, 0});
    // Drops every unreliable packet for exactly one frame, the one in which the piece jumps to 7.
    h.network().conditions.unreliableLossRate = 1;  // the state that says where it stopped is lost
    h.Frame();
    h.network().conditions.unreliableLossRate = 0;
    // Proves that the loss really took place; without this check the test would also pass if the
    // first state had got through.
    EXPECT_NEAR(o.transform().localPosition().x, 2.9f, 1e-3f);
    h.Seconds(0.2);
    EXPECT_NEAR(o.transform().localPosition().x, 7, 1e-3f) << "the resting state is sent again";
    const auto settled = held->gameObject().GetComponent<net::NetworkTransform>()->StatesSent();
    h.Seconds(0.5);
    EXPECT_EQ(held->gameObject().GetComponent<net::NetworkTransform>()->StatesSent(), settled)
        << "and then nothing more while it stands still";
}

TEST(Replication, EverythingOneClientGetsInATickTravelsInOnePacketPerChannelSplitAtTheBudget) {
    NetHarness h(1, RegisterTemplates);
    std::vector<std::size_t> packets;
    // Watches the reliable channel only, since that is where changes to variables travel.
    h.Tap(h.client(0), [&](net::Channel ch, std::span<const std::uint8_t> p) {
        if (ch == net::Channel::ReliableOrdered)
            packets.push_back(p.size());
    });
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    std::vector<net::NetworkObject*> objects;
    for (int i = 0; i < 20; ++i) {
        objects.push_back(&MakePiece(h.server()));
        engine::World::Scope scope(h.server());
        objects.back()->Spawn();
    }
    // Lets the spawns go out first and then clears the list, so the counts below cover the changes
    // alone.
    h.Seconds(0.1);
    packets.clear();
    // Twenty small changes in one tick must share a packet, where one message per packet would
    // give 20.
    for (auto* o : objects)
        ProbeOf(*o).score = 1;
    h.Frame();
    EXPECT_EQ(packets.size(), 1u);
    packets.clear();
    // Twenty labels of 60 characters make 1200 bytes of text before any framing, which is expected
    // not to fit in one packet.
    for (auto* o : objects)
        ProbeOf(*o).label = std::string(60, 'x');
    h.Frame();
    EXPECT_GT(packets.size(), 1u);
    // Splitting is not enough by itself: no single part may go over the budget.
    for (auto size : packets)
        EXPECT_LE(size, net::kPacketBudget);
}

}  // namespace
