// The lobby across whole processes on the in-memory network and one virtual clock: queues by mode, one
// game server per configuration and its start race, failed and ended servers, ports, expiry, what the game
// servers write, and the client's road from the lobby to its game server or back to the menu.

#include "core/LobbyHandOver.h"
#include "core/SetupUI.h"
#include "lobby/LobbyManager.h"

#include <engine/LogCapture.h>
#include <net/NetworkManager.h>

#include <gtest/gtest.h>

#include "FakeGameServers.h"
#include "support/GameHarness.h"

#include <string>
#include <vector>

namespace {

using testing_support::GameHarness;
using Process = GameHarness::Process;
using Sets = std::vector<std::pair<std::string, std::string>>;
using lobby_test::FakeGameServers;
using lobby_test::FakeStarter;
using Server = LobbyManager::Server;
using State = LobbyManager::ServerState;

// Clients are given only the client key, game servers the client and server keys, and the lobby
// all three; the lobby's own key is also its -access argument. A launch is checked against
// kServerKey to show which of them the lobby hands on.
constexpr const char* kClientKey = "client-key";
constexpr const char* kLobbyKey = "lobby-key";
constexpr const char* kServerKey = "server-key";
constexpr const char* kLobbyPort = "7777";
// StartLobby passes no port range, so this has to equal the first port the lobby hands out by
// itself. The tests count 100 free ports when nothing runs and 99 beside one server.
constexpr int kFirstPort = 7800;
// Seconds that a server may stay in its start when a test sets no lobbyStartWait. It is not passed
// to the lobby, so it must keep up with the lobby's own default.
constexpr double kStartWait = 5;
constexpr int kFirstHostPort = 7100;

// One BATTLE configuration of two players per server and one BATTLE_TIMED, both on ports of the range.
constexpr const char* kConfigurations =
    R"([{"mode": "BATTLE", "PvP": 2, "maxPlayersPerServer": 2},
        {"mode": "BATTLE_TIMED", "PvP": 3, "maxPlayersPerServer": 3}])";

class Lobby : public ::testing::Test {
  protected:
    FakeGameServers servers;  // outlives the harness, whose lobby owns the starter
    GameHarness h;
    Process* lobby = nullptr;
    // Counts the clients ever started and is not lowered when one stops, so no two clients of a
    // test share a menu host port: the first gets 7100, the second 7101.
    int clients_ = 0;

    // The extra settings are appended behind the defaults, so a test that passes
    // lobbyConfigurations a second time relies on the later entry winning over kConfigurations.
    void StartLobby(Sets extra = {}) {
        Sets sets = {{"clientAccessKey", kClientKey},      {"lobbyAccessKey", kLobbyKey},
                     {"serverAccessKey", kServerKey},      {"lobbyPort", kLobbyPort},
                     {"serverListenAddress", "127.0.0.1"}, {"lobbyConfigurations", kConfigurations}};
        sets.insert(sets.end(), extra.begin(), extra.end());
        lobby = &h.Start("lobby", "Lobby", sets, {"-access", kLobbyKey});
        // Set before Until lets the lobby run, so that starts from here on go to the fake: they
        // are recorded in servers.launches and no process is forked.
        lobby->world->Local<GameServerStarterFactory>().make = [this] {
            return std::make_unique<FakeStarter>(servers);
        };
        // Both conditions matter: Config() dereferences the manager, and a client that connects
        // before the lobby listens would be turned back to its menu.
        ASSERT_TRUE(h.Until([&] { return Manager() != nullptr && lobby->net().IsListening(); }));
    }
    // A plain client of the lobby; each has its own menu host port for its way back.
    Process& Client(const std::string& name, const std::string& mode, bool bot = false) {
        // Returns without waiting for a connection. A test that depends on the order of arrival
        // has to wait, with InLobby or on the player count, before it starts the next client.
        return h.Start(name, "Client",
                       {{"clientAccessKey", kClientKey},
                        {"lobbyPort", kLobbyPort},
                        {"serverAddress", "127.0.0.1"},
                        {"hostPort", std::to_string(kFirstHostPort + clients_++)}},
                       {"-mode", mode}, bot);
    }
    // A game server World for the last launch, on its port, whose report lines reach the lobby as output.
    Process& GameServer() {
        // Call this only after the lobby has launched something, because back() of an empty vector
        // is undefined. The World started here is a BATTLE server for two players whatever the
        // launch was for.
        const GameServerLaunch& launch = servers.launches.back();
        std::vector<std::string> args = launch.Arguments();
        Process& gs = h.Start("gs" + std::to_string(launch.port), "Server",
                              {{"clientAccessKey", kClientKey},
                               {"serverAccessKey", kServerKey},
                               {"serverListenAddress", "127.0.0.1"}},
                              {"-port", std::to_string(launch.port), "-mode", "BATTLE", "-players", "2",
                               "-access", kServerKey});
        // The pid is copied now rather than looked up in the callback, so a line reported after a
        // later launch still counts as output of this server.
        const int pid = servers.LastPid();
        gs.setup->reportLine = [this, pid](const std::string& line) { servers.Output(pid, line); };
        return gs;
    }
    // All processes of a test are Worlds within one program, and Singleton() answers for the World
    // in scope. Without the Scope this would not reliably find the lobby's manager. It may return
    // null until the lobby's scene is up, which StartLobby waits out.
    LobbyManager* Manager() const {
        engine::World::Scope scope(*lobby->world);
        return LobbyManager::Singleton();
    }
    // With kConfigurations, index 0 is BATTLE and index 1 is BATTLE_TIMED. The reference is to the
    // live entry, so each call inside an Until sees the current state; an index past the end
    // throws.
    Server& Config(std::size_t i) { return Manager()->lobbyConfigurations.at(i); }
    // Reads the id on whichever connection the client holds at the moment. Once the client has
    // moved on, that is the id its game server gave it, and the lobby's id has to come from
    // LobbyHandOver instead.
    std::uint64_t IdOnLobby(Process& client) const { return client.net().LocalClientId(); }
    // The scene alone would not do, since a client can show the lobby scene before its connection
    // is approved or after it is lost.
    static bool InLobby(Process& p) { return p.scene() == "Lobby" && p.net().IsConnectedClient(); }
    static bool BackInMenu(Process& p) { return p.scene() == "Menu" && p.net().IsHost(); }
};

// Follows one server through its whole life: Starting with one player, Running and full with two,
// still running when one has left, and Idle with its port returned when the second has left too.
TEST_F(Lobby, TwoPlayersArrivingDuringTheStartShareOneGameServerAndMoveToItsPort) {
    StartLobby();
    Process& a = Client("a", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return InLobby(a); }));
    // One second is well inside the start wait of five, so b arrives while the server is still
    // Starting and has to join that start instead of causing another.
    h.Seconds(1);
    Process& b = Client("b", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return InLobby(b); }));
    ASSERT_EQ(servers.launches.size(), 1u) << "the second client waits for the start under way";
    EXPECT_EQ(Config(0).state, State::Starting);
    EXPECT_EQ(servers.launches[0].port, kFirstPort);
    EXPECT_EQ(servers.launches[0].players, 2);
    EXPECT_EQ(servers.launches[0].accessKey, kServerKey);
    Process& gs = GameServer();
    // The bound of 20 virtual seconds has to cover the rest of the start wait, the scene change
    // and the new connection to the game server.
    ASSERT_TRUE(h.Until([&] { return a.scene() == "Server" && b.scene() == "Server"; }, 20));
    EXPECT_TRUE(a.net().IsConnectedClient() && b.net().IsConnectedClient());
    EXPECT_EQ(a.net().config.transport.port, kFirstPort);
    EXPECT_EQ(Config(0).state, State::Running);
    EXPECT_EQ(Config(0).id, servers.LastPid());
    EXPECT_FALSE(Config(0).available) << "two of two";
    EXPECT_TRUE(Manager()->lobbyQueue.empty());
    // The game server maps each client to its lobby id, which the client kept across the scenes.
    ASSERT_TRUE(h.Until([&] { return gs.setup->queuePositions.size() == 2; }));
    // A count of two would also hold if the ids were swapped, so each client is looked up by both:
    // the lobby id it carried over and the id it has on the game server now must stand in the same
    // entry.
    for (Process* p : {&a, &b}) {
        const std::uint64_t lobbyId = LobbyHandOver::Of(*p->world).serverClientId;
        EXPECT_NE(lobbyId, 0u);
        const bool mapped = std::any_of(gs.setup->queuePositions.begin(), gs.setup->queuePositions.end(),
                                        [&](const QueuePosition& q) {
                                            return q.lobbyClientId == lobbyId && q.clientId == IdOnLobby(*p);
                                        });
        EXPECT_TRUE(mapped) << p->world->Name();
    }
    // ... and reports to the lobby that each one has arrived, so their seats are held from now on.
    ASSERT_TRUE(h.Until([&] {
        // The arrival reaches the lobby as a printed line: the game server calls reportLine, which
        // feeds servers.Output under the server's pid, and the lobby marks the player.
        return Config(0).players.size() == 2 && Config(0).players[0].arrived && Config(0).players[1].arrived;
    }));
    // The last player's leaving stops the server; its configuration is idle once it is reaped.
    h.Stop(a);
    // Checked between the two departures, so that a server stopped too early, with b still
    // playing, would show up in servers.stopped.
    ASSERT_TRUE(h.Until([&] { return Config(0).players.size() == 1; }, 15));
    EXPECT_TRUE(servers.stopped.empty());
    h.Stop(b);
    ASSERT_TRUE(h.Until([&] { return Config(0).state == State::Idle; }, 15));
    EXPECT_EQ(servers.stopped, std::vector<int>{servers.LastPid()});
    EXPECT_EQ(Config(0).id, 0);
    EXPECT_EQ(Config(0).port, 0) << "its port goes back to the range";
    EXPECT_EQ(Manager()->FreePortCount(), 100);
}

// Two different refusals must look the same to the player: third finds both BATTLE seats taken,
// and jigsaw asks for a mode that neither configuration has.
TEST_F(Lobby, AFullConfigurationOrAModeWithoutOneSendsThePlayerToTheMenuWithTheNotification) {
    StartLobby({{"lobbyStartWait", "0.5"}});
    Process& a = Client("a", "BATTLE");
    Process& b = Client("b", "BATTLE");
    // Both seats have to be taken before third connects. Otherwise third could get one of them,
    // and a or b would be the one refused.
    ASSERT_TRUE(h.Until([&] { return Config(0).players.size() == 2; }));
    Process& third = Client("third", "BATTLE");
    Process& jigsaw = Client("jigsaw", "BATTLE_JIGSAW");
    for (Process* p : {&third, &jigsaw}) {
        ASSERT_TRUE(h.Until([&] { return BackInMenu(*p); }, 15)) << p->world->Name();
        EXPECT_EQ(p->setup->notificationText, kGameSessionUnavailable);
    }
    // Neither refusal may lead to another start, so the launch made for a and b stays the only
    // one.
    EXPECT_EQ(servers.launches.size(), 1u);
    (void)a, (void)b;
}

// Covers two ways to fail: a process that starts and ends during its start wait, and a start that
// yields no process at all. After each the configuration must be usable again.
TEST_F(Lobby, AFailedStartSendsEveryWaitingPlayerToTheMenuAndTheNextPlayerGetsAFreshStart) {
    StartLobby();
    engine::log::Capture log;
    Process& a = Client("a", "BATTLE");
    Process& b = Client("b", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return Config(0).players.size() == 2; }));
    // Sent while the start wait of five seconds is still running, since this lobby has no
    // lobbyStartWait of its own. The same end after the wait would count as a running server that
    // died.
    servers.End(servers.LastPid(), 127);  // the program could not be run
    for (Process* p : {&a, &b}) {
        ASSERT_TRUE(h.Until([&] { return BackInMenu(*p); }, 15)) << p->world->Name();
        EXPECT_EQ(p->setup->notificationText, kGameSessionUnavailable);
    }
    EXPECT_TRUE(log.Contains("did not start: it ended during its start with status 127"));
    EXPECT_EQ(Config(0).state, State::Idle);
    // A start that cannot even fork tells its player the same.
    servers.failNextStart = true;
    Process& c = Client("c", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return BackInMenu(c); }, 15));
    EXPECT_TRUE(log.Contains("fork failed"));
    Process& d = Client("d", "BATTLE");
    // The failed fork is not recorded as a launch, so the count goes from one, for a and b,
    // straight to two, for d.
    ASSERT_TRUE(h.Until([&] { return servers.launches.size() == 2; }));
    // Getting the first port again shows that neither failed start has kept it.
    EXPECT_EQ(servers.launches[1].port, kFirstPort);
    (void)d;
}

// Two configurations draw on one range here. The port sequence 7800, 7801, 7800 shows that a port
// is held while its server runs and is the first choice again once that server is gone.
TEST_F(Lobby, AServerThatDiesIsNoticedAtOnceAndItsPortGoesToTheNextStartOnlyOnceReaped) {
    StartLobby({{"lobbyStartWait", "0.5"}});
    engine::log::Capture log;
    Process& a = Client("a", "BATTLE_TIMED");
    ASSERT_TRUE(h.Until([&] { return Config(1).state == State::Running; }));
    const int first = servers.LastPid();
    // Another configuration starting meanwhile takes the next port: this one is held while it runs.
    Process& b = Client("b", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return servers.launches.size() == 2; }));
    EXPECT_EQ(servers.launches[0].port, kFirstPort);
    EXPECT_EQ(servers.launches[1].port, kFirstPort + 1);
    // A process killed by a signal is reported as 128 plus the signal's number, so SIGKILL, 9,
    // gives the 137 expected in the log below.
    servers.End(first, 128 + 9);
    // Only two frames pass before the check, so the end must be picked up by the lobby's regular
    // update; a timer of even half a second would come too late.
    h.Frame();
    h.Frame();
    EXPECT_EQ(Config(1).state, State::Idle);
    EXPECT_TRUE(log.Contains("ended with status 137"));
    Process& c = Client("c", "BATTLE_TIMED");
    ASSERT_TRUE(h.Until([&] { return servers.launches.size() == 3; }));
    EXPECT_EQ(servers.launches[2].port, kFirstPort) << "the port of the dead server is free again";
    (void)a, (void)b, (void)c;
}

// The configuration names its own port, 7850, so the next server cannot simply move to another
// one. It has to wait until the old process has ended.
TEST_F(Lobby, AStoppingServerHoldsItsPortAndAPlayerArrivingMeanwhileGetsTheNextStart) {
    StartLobby({{"lobbyStartWait", "0.5"},
                {"lobbyConfigurations", R"([{"mode": "BATTLE", "PvP": 2, "port": 7850}])"}});
    // The fake now records a stop without ending the process, which keeps the server in Stopping
    // until the test calls End itself.
    servers.endOnStop = false;
    Process& a = Client("a", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return Config(0).state == State::Running && a.scene() != "Lobby"; }, 15));
    const int first = servers.LastPid();
    {
        // Shutdown is called from the test and not from the lobby's own update, so the lobby's
        // World has to be entered by hand.
        engine::World::Scope scope(*lobby->world);
        Manager()->Shutdown(Config(0));
    }
    EXPECT_EQ(Config(0).state, State::Stopping);
    Process& b = Client("b", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return Config(0).players.size() == 1; }));
    // Gives the lobby time to make the mistake: b is waiting for a server, and a start that
    // ignored the old process would be recorded within this second.
    h.Seconds(1);
    EXPECT_EQ(servers.launches.size(), 1u) << "never two processes on one port";
    // Reaping the old process is what releases the start for b; nothing else changes between the
    // two launch counts.
    servers.End(first, 0);
    ASSERT_TRUE(h.Until([&] { return servers.launches.size() == 2; }));
    EXPECT_EQ(servers.launches[1].port, 7850);
    ASSERT_TRUE(h.Until([&] { return Config(0).state == State::Running; }));
    (void)b;
}

// First sends lines that must not remove anyone, then one good line for the same player. That the
// last one works shows the earlier ones were refused for their own flaw and not because the lobby
// ignores all output.
TEST_F(Lobby, OnlyWellFormedDisconnectLinesOfTheServersOwnPlayersCount) {
    StartLobby({{"lobbyStartWait", "0.5"}});
    engine::log::Capture log;
    Process& a = Client("a", "BATTLE");
    Process& t = Client("t", "BATTLE_TIMED");
    ASSERT_TRUE(
        h.Until([&] { return Config(0).state == State::Running && Config(1).state == State::Running; }));
    ASSERT_TRUE(h.Until([&] { return !Config(0).players.empty() && !Config(0).players[0].available; }));
    const int battle = Config(0).id, timed = Config(1).id;
    const std::uint64_t aId = Config(0).players[0].clientId, tId = Config(1).players[0].clientId;
    // The defaults, action 0 and scene "Server", make the line that counts as a player leaving.
    // For id 5 it begins {"clientId":5,"address":"","action":0,"scene":"Server".
    auto line = [](std::uint64_t id, int action = 0, const std::string& scene = "Server") {
        return R"({"clientId":)" + std::to_string(id) + R"(,"address":"","action":)" +
               std::to_string(action) + R"(,"scene":")" + scene + R"(","access":"","mode":0})";
    };
    // Each entry differs from a good line in one respect: no JSON, an id that is text, action 1,
    // which reports an arrival, another scene, and text behind a complete object.
    const std::vector<std::string> ignored = {
        "not json at all",     R"({"clientId":"one"})", line(aId, 1),
        line(aId, 0, "Lobby"), line(aId) + "trailing",
    };
    for (const std::string& l : ignored)
        servers.Output(battle, l);
    servers.Dropped(battle, "a line over 4096 bytes");
    // The line itself is good and a is a real client. It has no effect because the lobby looks the
    // id up among the players of the server whose output it came from.
    servers.Output(timed, line(aId));  // the timed server speaks of a client it does not have
    // Time for a wrongly accepted line to take effect before the counts are read.
    h.Seconds(0.5);
    EXPECT_EQ(Config(0).players.size(), 1u);
    EXPECT_EQ(Config(1).players.size(), 1u);
    EXPECT_TRUE(log.Contains("dropped a line of the game server on port 7800"));
    EXPECT_TRUE(log.Contains("dropped a line over 4096 bytes of the game server on port 7800"));
    servers.Output(battle, line(aId));
    h.Seconds(0.5);
    EXPECT_TRUE(Config(0).players.empty());
    EXPECT_EQ(Config(0).state, State::Idle) << "stopped with its last player";
    EXPECT_EQ(Config(1).players.size(), 1u);
    EXPECT_TRUE(log.Contains("lobbyId: " + std::to_string(battle)));
    (void)a, (void)t, (void)tId;
}

// No game server World runs here; the test writes the reports itself, so it can let one of two
// players arrive and leave the other missing.
TEST_F(Lobby, ASeatWhosePlayerNeverReachesTheGameServerIsFreedAfterTheArrivalTimeout) {
    StartLobby({{"lobbyStartWait", "0.5"}, {"lobbyArrivalTimeout", "10"}});
    engine::log::Capture log;
    Process& a = Client("a", "BATTLE");
    Process& b = Client("b", "BATTLE");
    // Running alone is not enough: both entries must also have lost their available flag, so that
    // the ten seconds are measured with both players already sent on their way.
    ASSERT_TRUE(h.Until([&] {
        return Config(0).state == State::Running && Config(0).players.size() == 2 &&
               !Config(0).players[0].available && !Config(0).players[1].available;
    }));
    EXPECT_FALSE(Config(0).available);
    const int battle = Config(0).id;
    const std::uint64_t arrived = Config(0).players[0].clientId, lost = Config(0).players[1].clientId;
    auto line = [](std::uint64_t id, int action) {
        return R"({"clientId":)" + std::to_string(id) + R"(,"address":"","action":)" +
               std::to_string(action) + R"(,"scene":"Server","access":"","mode":0})";
    };
    // Action 1 marks this player as arrived, which takes the seat out of the time-out. The same
    // line with action 0 ends the seat further down.
    servers.Output(battle, line(arrived, 1));
    h.Seconds(5);
    EXPECT_EQ(Config(0).players.size(), 2u) << "within the time-out both seats are held";
    // Five and six seconds make eleven, just past the time-out of ten, while the check before it
    // stood at about five.
    h.Seconds(6);
    ASSERT_EQ(Config(0).players.size(), 1u);
    EXPECT_EQ(Config(0).players[0].clientId, arrived) << "the one who arrived keeps his seat";
    EXPECT_TRUE(Config(0).available) << "and the freed seat can be given again";
    EXPECT_TRUE(log.Contains("Lobby: client " + std::to_string(lost) + " did not reach"));
    EXPECT_EQ(Config(0).state, State::Running);
    servers.Output(battle, line(arrived, 0));
    ASSERT_TRUE(h.Until([&] { return Config(0).state == State::Idle; }));
    EXPECT_EQ(servers.stopped, std::vector<int>{battle}) << "stopped with its last player";
    (void)a, (void)b;
}

// maxDuration counts minutes and lobbyExpiryInterval seconds. A server is therefore closed at the
// first watch after it turns two minutes old, up to 30 seconds late.
TEST_F(Lobby, TheWatchClosesOnlyServersOlderThanMaxDuration) {
    // The fake game server reports no arrival: the seat is held past the minutes this test waits.
    StartLobby({{"lobbyStartWait", "0.5"},
                {"lobbyExpiryInterval", "30"},
                {"maxDuration", "2"},
                {"lobbyArrivalTimeout", "3600"}});
    engine::log::Capture log;
    Process& a = Client("a", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return Config(0).state == State::Running; }));
    // Long enough for the watch to run and write its status line, yet only half of maxDuration, so
    // closing the server now would be wrong.
    h.Seconds(60);
    EXPECT_EQ(Config(0).state, State::Running) << "one minute old";
    EXPECT_TRUE(log.Contains("Lobby: 0 clients queued, 1 game servers running, 0 starting, 99 free ports"));
    EXPECT_EQ(Config(1).state, State::Idle);
    // The server is about 60 seconds old, and the watch finds it too old at 150 seconds at the
    // latest. The limit of 100 more seconds leaves some room.
    ASSERT_TRUE(h.Until([&] { return Config(0).state == State::Idle; }, 100));
    EXPECT_TRUE(log.Contains("Lobby has expired: 2 minutes"));
    EXPECT_EQ(servers.stopped.size(), 1u) << "the idle configuration is never expired";
    (void)a;
}

// In this mode the lobby sends the client on without a process of its own to wait for, so the
// configured port, 7901, has to reach the client as it stands.
TEST_F(Lobby, ATestServerDeploymentStartsNothingAndGivesTheConfiguredPortAtOnce) {
    StartLobby({{"useTestServer", "true"},
                {"testServerListenPort", kLobbyPort},
                {"lobbyConfigurations", R"([{"mode": "BATTLE", "PvP": 2, "port": 7901}])"}});
    Process& a = Client("a", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return LobbyHandOver::Of(*a.world).serverClientId != 0; }));
    EXPECT_TRUE(servers.launches.empty());
    // Only the port the client turns to is checked. Nothing listens on 7901 in this test, so the
    // connection itself could not succeed.
    ASSERT_TRUE(h.Until([&] { return a.net().config.transport.port == 7901; }, 5));
}

// The start is not broken off when its only player leaves. The server is stopped once the start
// wait is over and nobody is there to use it.
TEST_F(Lobby, AClientWhoLeavesWhileItsServerStartsLeavesTheQueueAndTheUnusedServerIsStopped) {
    StartLobby();
    Process& a = Client("a", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return Config(0).players.size() == 1; }));
    EXPECT_EQ(Manager()->lobbyQueue.size(), 1u);
    h.Stop(a);
    // The departure must clear both records of the client, its place in the queue and its seat; a
    // seat left behind would keep the server from being stopped.
    ASSERT_TRUE(h.Until([&] { return Manager()->lobbyQueue.empty() && Config(0).players.empty(); }, 15));
    ASSERT_TRUE(h.Until([&] { return Config(0).state == State::Idle; }, kStartWait + 1));
    EXPECT_EQ(servers.stopped, std::vector<int>{servers.LastPid()});
}

TEST_F(Lobby, TheGoodbyeDisconnectsOnlyItsSender) {
    // A start wait of 100 seconds keeps both clients in the lobby, so a disconnect seen below can
    // only come from the goodbye.
    StartLobby({{"lobbyStartWait", "100"}});
    Process& a = Client("a", "BATTLE");
    Process& b = Client("b", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return InLobby(a) && InLobby(b); }));
    const std::uint64_t bId = b.net().LocalClientId();
    {
        // Entering a's World makes a the sender. The argument names b, and the lobby has to go by
        // the connection the call came in on, not by the id it carries.
        engine::World::Scope scope(*a.world);
        a.world->Shared<LobbyManager>()->ExitLobbyServerRpc.Send(bId);
    }
    ASSERT_TRUE(h.Until([&] { return !a.net().IsConnectedClient(); }));
    // Time for a wrong disconnect to reach b before the check.
    h.Seconds(0.5);
    EXPECT_TRUE(InLobby(b));
}

// The two cases differ in when the lobby is missing: for lost it is not there on connecting, for a
// it goes away after the client has entered. Both must end with the client hosting its own menu
// again.
TEST_F(Lobby, AnUnreachableOrLostLobbyReturnsThePlayerToAWorkingMenuHost) {
    // Nothing listens at the lobby's port.
    Process& lost = Client("lost", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return BackInMenu(lost); }, 20));
    EXPECT_EQ(lost.setup->notificationText, kGameSessionUnavailable);
    StartLobby();
    Process& a = Client("a", "BATTLE");
    ASSERT_TRUE(h.Until([&] { return InLobby(a); }));
    h.Stop(*lobby);
    ASSERT_TRUE(h.Until([&] { return BackInMenu(a); }, 20));
    EXPECT_EQ(a.setup->notificationText, kGameSessionUnavailable);
}

// With an empty list no mode has a configuration. A player would go back to the menu with the
// notification; a bot has nobody to read it, so it logs the text and quits with a status of its
// own.
TEST_F(Lobby, ABotWithoutAGameSessionLeavesWithItsExitCode) {
    StartLobby({{"lobbyConfigurations", "[]"}});
    engine::log::Capture log;
    Process& bot = Client("bot", "BATTLE", true);
    ASSERT_TRUE(h.Until([&] { return bot.world->QuitRequested(); }, 15));
    EXPECT_EQ(bot.world->application().exitCode, kExitNoSession);
    EXPECT_TRUE(log.Contains(kGameSessionUnavailable));
}

}  // namespace
