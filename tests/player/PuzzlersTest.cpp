// The participant's root object: the match-id report that marks it spawned on the server (directly on a
// host, by RPC from a client, never by a dedicated server itself), the lobby client mapping, the refusal
// of reports a sender may not make, and a dedicated server's match that starts on those reports alone.

#include "PlayerRig.h"
#include "ui/MatchScreen.h"

#include "player/SeatColors.h"
#include "server/MatchManager.h"
#include "ui/CanvasActions.h"

#include <engine/LogCapture.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace player_test;

// A lobby id chosen by the tests, handed to client 0 below and expected back in the server's queue
// positions.
constexpr std::uint64_t kLobbyClientId = 42;
// Visibility test that refuses every client. An object seated with it reaches a client only after
// an explicit NetworkShow.
const auto kHidden = [](std::uint64_t) { return false; };

// A dedicated server and two clients in its game scene.
class RootOnServer : public ::testing::Test {
  protected:
    testing_support::NetHarness h{2, [](engine::World& w) { SetUpWorld(w, "Server"); }};
    // Initialised from h, so it has to stay declared after it.
    engine::World& server = h.server();

    void SetUp() override {
        // Written before the client connects, because the id is sent as soon as the player's root
        // is spawned on its client. Client 1 gets none.
        LobbyHandOver::Of(h.client(0)).serverClientId = kLobbyClientId;
        ASSERT_TRUE(h.StartServer());
        ASSERT_TRUE(h.ConnectClient(0));
        ASSERT_TRUE(h.ConnectClient(1));
    }
    std::uint64_t ClientId(std::size_t i) { return h.clientNet(i).LocalClientId(); }
    Participant SeatClient(std::size_t i) {
        engine::World::Scope scope(server);
        const std::uint64_t id = ClientId(i);
        // Only the owner sees the new root. A test that needs it on another client has to call
        // NetworkShow itself.
        return Seat(server, false, id, [id](std::uint64_t c) { return c == id; });
    }
    Puzzlers* SeenBy(std::size_t i, const Participant& p) {
        // Finds the client's own copy by the network object id that it shares with the server's
        // object. The result is null while that client has not been shown the object.
        net::NetworkObject* o = h.clientNet(i).GetSpawnedObject(p.object->NetworkObjectId());
        return o ? o->gameObject().GetComponent<Puzzlers>() : nullptr;
    }
    void SetMatch(Participant& p) {
        // Sets the match id in both places that hold it, the root's network variable and the
        // participant's record. The record is changed through the registry's Update and not by
        // writing to it directly.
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
    // Checked before any time passes, so no client report can have arrived yet. A mark at this
    // point could only come from the server itself.
    EXPECT_FALSE(a.record->spawned) << "the dedicated server does not report a change it made";
    EXPECT_FALSE(agent.record->spawned);
    {
        engine::World::Scope scope(server);
        // The agent is shown only after its match id is set, so its copy arrives with the id
        // already in place. This covers the report made on spawning, whereas the player's own root
        // covers the report made on a change.
        agent.object->NetworkShow(ClientId(0));  // the match's objects are shown to its players
    }
    ASSERT_TRUE(h.Until([&] { return a.record->spawned && agent.record->spawned; }, 2))
        << "the client reports its root on the change and the agent it is shown with its match id";
    // Another second gives a wrong report for the hidden agent time to arrive before its absence
    // is checked.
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
        // The agent's record and root agree on a match other than kMatch, so the report sent below
        // names a match that the agent is not in.
        Levels(server).pooledObjects().Update(agent.record,
                                              [](PooledObject& r) { r.matchId = "another-match"; });
        agent.root->matchId = net::FixedString128("another-match");
    }
    {
        engine::World::Scope scope(server);
        // Client 0 needs copies of both roots, since each RPC is sent from the copy on the client.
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
        // The copy on client 0 that the RPC is sent through. The owner below is the id the RPC
        // names, and the two differ in the last case.
        Puzzlers* root;
        std::uint64_t owner;
        PooledObject* record;
    };
    // Each record belongs to the object named in the report, the one that would be marked if the
    // report were accepted. In the last case client 0 uses its own root but names b's object id,
    // so owning the sending root is not enough.
    const Case cases[] = {
        {"another player's root", bSeenByA, b.object->NetworkObjectId(), b.record},
        {"an agent of another match", agentSeenByA, agent.object->NetworkObjectId(), agent.record},
        {"its own root naming another", ownSeenByA, b.object->NetworkObjectId(), b.record},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the count of exactly one refusal covers this report
        // alone.
        engine::log::Capture log;
        {
            // The RPC has to leave from client 0's world, so that world is made current for the
            // call.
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
    // One entry of lobby id 42 and client 0's network id. Nothing was sent by hand up to here.
    EXPECT_EQ(SettingsOf(server).queuePositions, (std::vector<QueuePosition>{{kLobbyClientId, ClientId(0)}}))
        << "sent when the player's root is spawned on its client";

    engine::log::Capture log;
    {
        engine::World::Scope scope(h.client(0));
        // Client 0 tries to map lobby id 43 to client 1. The pair must be refused, which leaves
        // the single entry from before.
        SeenBy(0, a)->NetworkSpawnServerRpc.Send(kLobbyClientId + 1, ClientId(1));
    }
    h.Seconds(0.2);
    EXPECT_EQ(SettingsOf(server).queuePositions.size(), 1u) << "refused for another client's id";
    EXPECT_TRUE(log.Contains("NetworkSpawnServerRpc: refused from client"));

    engine::World::Scope scope(server);
    // Called directly on the server and not through the RPC, so the sender checks play no part.
    // The id is moved 1000 past the real one to miss every record, and a's own record must stay
    // unmarked.
    a.root->DetectPuzzlerActivation(a.object->NetworkObjectId() + 1000, kMatch);
    EXPECT_TRUE(log.Contains("DetectPuzzlerActivation: no participant record"));
    EXPECT_FALSE(a.record->spawned);
}

TEST_F(RootOnServer, OnAHeadsetARemotePlayersAvatarShowsNoCameraOfItsOwn) {
    // Set before anyone is seated, because a root picks its avatar when it starts. Only client 0
    // is a headset here.
    SettingsOf(h.client(0)).inputDeviceType = Korvel::GameManager::InputDeviceType::XR;
    Participant a = SeatClient(0);
    Participant b = SeatClient(1);
    {
        engine::World::Scope scope(server);
        // Without this, client 0 would have no copy of b and SeenBy would return null in cameraOf.
        b.object->NetworkShow(ClientId(0));
    }
    h.Seconds(0.2);
    // Looks at client 0's copies, not at the server's objects: whether the camera is on depends on
    // who is viewing.
    auto cameraOf = [&](const Participant& p) {
        return SeenBy(0, p)->XRPrefab->transform().Find("Main Camera")->gameObject().activeSelf();
    };
    EXPECT_TRUE(cameraOf(a));
    EXPECT_FALSE(cameraOf(b));
    EXPECT_EQ(SeenBy(0, a)->playerObject(), SeenBy(0, a)->XRPrefab);
}

TEST(RootOnHost, AHostReportsItsRootDirectlyAndSendsNoLobbyId) {
    // No separate clients: the host process is both server and player.
    testing_support::NetHarness h{0, [](engine::World& w) { SetUpWorld(w, "Host"); }};
    ASSERT_TRUE(h.StartServer(/*host=*/true));
    engine::World::Scope scope(h.server());
    Participant p = Seat(h.server(), false, 0);
    h.Seconds(0.2);
    EXPECT_TRUE(SettingsOf(h.server()).queuePositions.empty());
    p.root->matchId = net::FixedString128(kMatch);
    // Read straight after the assignment, with no time run in between, so the mark must be made
    // within the change itself.
    EXPECT_TRUE(p.record->spawned) << "at the change, without the network";
}

using Sets = std::vector<std::pair<std::string, std::string>>;

// The settings of a battle game server and of its clients, on the in-memory network.
std::pair<Sets, Sets> WholeProcessSets() {
    // Settings that both sides must share to reach each other: the same port and the same access
    // key.
    const Sets common = {
        {"useTestServer", "true"}, {"testServerListenPort", "9000"}, {"clientAccessKey", "k"}};
    Sets serverSets = common, clientSets = common;
    serverSets.push_back({"serverListenAddress", "127.0.0.1"});
    clientSets.push_back({"mode", "BATTLE"});
    return {serverSets, clientSets};
}

// Whole processes: a dedicated server's match starts on its participants' own reports.
TEST(RootReports, AMatchOnADedicatedServerStartsAndDealsPiecesOnItsOwn) {
    const auto [serverSets, clientSets] = WholeProcessSets();
    testing_support::GameHarness h;
    auto& server = h.Start("server", "Server", serverSets, {"-players", "2", "-mode", "BATTLE"});
    // The server runs for a moment before the client starts, so there is something to connect to.
    h.Seconds(0.2);
    auto& client = h.Start("c0", "Client", clientSets);
    ASSERT_TRUE(h.Until([&] { return client.net().IsConnectedClient(); }));

    // Alone in the queue: seated with an agent after the wait, started once both are reported.
    MatchManager& listed = *server.world->Shared<MatchManager>();
    // Up to 20 seconds, as the lone player first has to wait in the queue before an agent fills
    // the second of the two seats.
    ASSERT_TRUE(h.Until([&] { return !listed.matches.empty(); }, 20));
    // Copied, so the id stays usable whatever later happens to the list of matches.
    const std::string matchId = listed.matches.front().matchId;
    LevelManager& levels = *server.world->Shared<LevelManager>();
    for (PooledObject* r : levels.pooledObjects().InMatch(matchId)) {
        if (r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent) {
            // Checked with no further wait: once a match is listed, its participants must already
            // have been reported.
            EXPECT_TRUE(r->spawned) << static_cast<int>(r->type);
        }
    }

    // Each selector deals on the process that moves its pieces: the client for its player, the server
    // for the agent.
    net::NetworkObject* local = client.net().LocalPlayerObject();
    ASSERT_NE(local, nullptr);
    // Taken from the client's world, while agentController below is taken from the server's. The
    // wait needs both to hold a piece, so it covers dealing in both processes.
    PuzzlerController* own = local->gameObject().GetComponent<Puzzlers>()->puzzlerController();
    // at(0) throws when the match has no agent, so the test fails instead of reading past the end.
    PooledObject* agent = levels.GetPooledObjects(PoolObjectTypes::Agent, matchId).at(0);
    PuzzlerController* agentController =
        agent->networkObject->gameObject().GetComponent<Puzzlers>()->puzzlerController();
    EXPECT_TRUE(h.Until([&] { return own->puzzlePiece && agentController->puzzlePiece; }, 10));
    PooledObject* player = levels.GetPooledObjects(PoolObjectTypes::Player, matchId).at(0);
    // This is the server's copy of the player's selector. The client has dealt by now, so an empty
    // deck here shows that dealing stayed on the client.
    EXPECT_TRUE(
        player->networkObject->gameObject().GetComponent<PuzzlePieceSelectors>()->puzzlePieces.empty())
        << "the server does not deal a client's deck";
}

// Whole processes: each seat of a match has a colour of its own, on the server and on every client of the
// match, and a player's canvas stops saying "Creating Match..." once the match's boards are set up.
TEST(RootReports, EachSeatHasItsOwnColourEverywhereAndTheCanvasClearsOnceTheBoardsAreSetUp) {
    const auto [serverSets, clientSets] = WholeProcessSets();
    testing_support::GameHarness h;
    auto& server = h.Start("server", "Server", serverSets, {"-players", "3", "-mode", "BATTLE"});
    h.Seconds(0.2);
    std::vector<testing_support::GameHarness::Process*> clients = {&h.Start("c0", "Client", clientSets),
                                                                   &h.Start("c1", "Client", clientSets)};
    auto actionLine = [&](testing_support::GameHarness::Process& c) {
        // Each process has its own world, which has to be current while its canvas is looked up.
        engine::World::Scope scope(*c.world);
        CanvasActions* canvas = ui::LocalCanvas(*c.world);
        // A missing canvas gives a text of its own and not an empty string. Otherwise the last
        // wait, which looks for an empty line, would take a missing canvas for a cleared one.
        return canvas ? canvas->canvasActionText.text : std::string("(no canvas)");
    };
    ASSERT_TRUE(h.Until([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [](auto* c) { return c->net().IsConnectedClient(); });
    }));
    // The message has to be seen on both clients first, or the cleared line at the end would prove
    // nothing.
    ASSERT_TRUE(h.Until([&] {
        return std::all_of(clients.begin(), clients.end(),
                           [&](auto* c) { return actionLine(*c) == Puzzlers::kCreatingMatch; });
    })) << actionLine(*clients[0])
        << " / " << actionLine(*clients[1]);

    // Two players and, after the wait, an agent in the third seat.
    MatchManager& listed = *server.world->Shared<MatchManager>();
    ASSERT_TRUE(h.Until([&] { return !listed.matches.empty(); }, 20));
    const std::string matchId = listed.matches.front().matchId;
    // seen collects the colours in use and seats the colours expected, one of each per
    // participant.
    std::vector<engine::Color> seen, seats;
    for (PooledObject* r : server.world->Shared<LevelManager>()->pooledObjects().InMatch(matchId)) {
        if (r->type != PoolObjectTypes::Player && r->type != PoolObjectTypes::Agent)
            continue;
        const engine::Color mine = r->networkObject->gameObject().GetComponent<Puzzlers>()->highlight.Value();
        seen.push_back(mine);
        // The size is read before the push, so the expected colours are those of seats 0, 1 and 2.
        seats.push_back(seat_colors::SeatColor(seats.size()));
        for (auto* c : clients) {
            // The record's owner id doubles as the network object id of the participant's root, so
            // it finds the copy on each client.
            net::NetworkObject* copy = c->net().GetSpawnedObject(r->ownerId.value());
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(copy->gameObject().GetComponent<Puzzlers>()->highlight.Value(), mine);
            EXPECT_EQ(copy->gameObject().GetComponent<Puzzlers>()->puzzlerController()->highlightColor, mine)
                << "the controller colours the owner's shells";
        }
    }
    // Two players and one agent. The count is settled before the colours are compared.
    ASSERT_EQ(seen.size(), 3u);
    auto order = [](const engine::Color& a, const engine::Color& b) {
        // Gives colours an order by red, then green, then blue, for sorting only. The comparison
        // below uses the colours' own equality.
        return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b);
    };
    // The registry's order need not be the seat order, so both lists are sorted and compared as
    // sets.
    std::sort(seen.begin(), seen.end(), order);
    std::sort(seats.begin(), seats.end(), order);
    EXPECT_EQ(seen, seats) << "the first three colours, one per seat";

    // The boards are set up some time after the match is listed, so the clearing is given up to 20
    // seconds on both clients.
    ASSERT_TRUE(h.Until(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [&](auto* c) { return actionLine(*c).empty(); });
        },
        20))
        << actionLine(*clients[0]);
}

// Every pair of seat colours stays apart for viewers with each of the common colour-vision deficiencies:
// CIELAB distances of at least kApart after a full-strength dichromat simulation (the 1.0-severity
// matrices of Machado, Oliveira and Fernandes, 2009, on linear sRGB).
TEST(SeatColors, EveryPairStaysApartUnderEachCommonColourVisionDeficiency) {
    // The smallest allowed distance in CIELAB units. A colour added to the palette has to keep it
    // from every other one under all four matrices.
    constexpr double kApart = 15;
    using Matrix = std::array<std::array<double, 3>, 3>;
    // Each row gives one output channel as weights of the linear red, green and blue inputs. The
    // rows add up to about 1, for example 0.152286 + 1.052583 - 0.204868, so white and greys stay
    // as they are. The identity matrix covers normal vision.
    const std::pair<const char*, Matrix> vision[] = {
        {"normal", {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
        {"protanopia",
         {{{0.152286, 1.052583, -0.204868},
           {0.114503, 0.786281, 0.099216},
           {-0.003882, -0.048116, 1.051998}}}},
        {"deuteranopia",
         {{{0.367322, 0.860646, -0.227968},
           {0.280085, 0.672501, 0.047413},
           {-0.011820, 0.042940, 0.968881}}}},
        {"tritanopia",
         {{{1.255528, -0.076749, -0.178779},
           {-0.078411, 0.930809, 0.147602},
           {0.004733, 0.691367, 0.303900}}}},
    };
    // Undoes the sRGB transfer curve, since the matrices apply to linear light: 0.5 becomes about
    // 0.214. Very dark values use the straight part of the curve.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    // Takes linear RGB to XYZ, divided by the white point, and then to L, a and b. White has x, y
    // and z close to 1, which gives L = 100 and a and b near 0.
    auto lab = [](const std::array<double, 3>& rgb) {
        const double x = (0.4124 * rgb[0] + 0.3576 * rgb[1] + 0.1805 * rgb[2]) / 0.95047;
        const double y = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        const double z = (0.0193 * rgb[0] + 0.1192 * rgb[1] + 0.9505 * rgb[2]) / 1.08883;
        // A cube root, replaced near zero by a straight line. The two meet at 0.008856, where both
        // give about 0.2069.
        auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
        return std::array<double, 3>{116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
    };
    for (const auto& [name, m] : vision) {
        std::vector<std::array<double, 3>> seen;
        for (const engine::Color& c : seat_colors::kPalette) {
            // The order matters: linearise, simulate the deficiency, then convert to CIELAB, where
            // distances follow perceived difference.
            const std::array<double, 3> in{linear(c.r), linear(c.g), linear(c.b)};
            std::array<double, 3> out{};
            // Some weights are negative or above 1, so a result can leave the range. Under
            // protanopia pure green gives a red of 1.052583, cut to 1, and pure red gives a blue
            // of -0.003882, raised to 0.
            for (int i = 0; i < 3; ++i)
                out[i] = std::clamp(m[i][0] * in[0] + m[i][1] * in[1] + m[i][2] * in[2], 0.0, 1.0);
            seen.push_back(lab(out));
        }
        // b starts after a, so each pair is measured once and a colour is not compared with
        // itself.
        for (size_t a = 0; a < seen.size(); ++a)
            for (size_t b = a + 1; b < seen.size(); ++b)
                EXPECT_GE(
                    std::hypot(seen[a][0] - seen[b][0], seen[a][1] - seen[b][1], seen[a][2] - seen[b][2]),
                    kApart)
                    << name << ": seats " << a << " and " << b;
    }
}

}  // namespace
