// The lobby with the "agones" starter, against a fake of the cluster's API on loopback whose fleet is
// real game-server Worlds: the queue to a game server elsewhere, the bearer token read anew for every
// call and in no log, the server freed once the cluster says it is Shutdown, and every way an allocation
// fails ending in the menu with the notification while the lobby goes on.

#include "core/LobbyHandOver.h"
#include "core/SetupUI.h"
#include "lobby/AgonesStarter.h"
#include "lobby/LobbyManager.h"

#include <engine/LogCapture.h>
#include <net/NetworkManager.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../platform/http/LoopbackServer.h"
#include "support/GameHarness.h"
#include "support/TempDir.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::GameHarness;
using Process = GameHarness::Process;
using State = LobbyManager::ServerState;

constexpr const char* kClientKey = "client-key";
constexpr const char* kLobbyKey = "lobby-key";
constexpr const char* kServerKey = "server-key";
constexpr const char* kLobbyPort = "7777";
constexpr const char* kFleet = "puzzler-battle";
constexpr int kFleetPort = 7420;
constexpr const char* kFirstToken = "first-secret-token";
constexpr const char* kSecondToken = "second-secret-token";
constexpr auto kRealDeadline = 20s;
// Client() adds a running count to this, so the first client of a test gets host port 7150 and the
// second 7151.
constexpr int kFirstHostPort = 7150;

// Selects what the allocation call answers once the token has been accepted. The status and delete
// calls do not look at it.
enum class Answer { Allocate, Unauthorized, ServerError, Garbage };

// The two calls of the API the lobby makes, and the GameServers of one fleet.
struct FakeCluster {
    // Guards all fields below. The handlers take it on the HTTP server's threads, so a test must
    // hold it to touch a field and release it before running more frames, or the API's answers
    // would be held up.
    std::mutex mutex;
    std::string token = kFirstToken;  // what the API accepts
    Answer answer = Answer::Allocate;
    std::vector<int> readyPorts;               // Ready GameServers of the fleet
    // An entry appears when a game server is allocated, not when it becomes ready, and goes when
    // it is deleted. A name without an entry is answered 404.
    std::map<std::string, std::string> state;  // GameServer name -> status.state
    std::vector<std::string> authorizations;   // every request's header, in order
    std::vector<std::string> fleetsAsked;
    std::vector<std::string> deleted;

    // The caller must already hold the mutex. The header is recorded before it is compared, so
    // refused calls show up in authorizations as well. On a mismatch the 401 response is complete
    // and the handler only has to return.
    bool Authorized(const httplib::Request& req, httplib::Response& res) {
        authorizations.push_back(req.get_header_value("Authorization"));
        if (req.get_header_value("Authorization") == "Bearer " + token)
            return true;
        res.status = 401;
        res.set_content(R"({"kind":"Status","message":"Unauthorized"})", "application/json");
        return false;
    }

    void Serve(httplib::Server& s) {
        s.Post("/apis/allocation.agones.dev/v1/namespaces/default/gameserverallocations",
               [this](const httplib::Request& req, httplib::Response& res) {
                   std::lock_guard lock(mutex);
                   if (!Authorized(req, res))
                       return;
                   // With exceptions turned off, a malformed body gives a discarded value instead
                   // of throwing inside the handler. The fleet is noted before any failure is
                   // answered, so failed allocations are listed too.
                   const auto body = nlohmann::json::parse(req.body, nullptr, false);
                   if (!body.is_discarded())
                       fleetsAsked.push_back(
                           body[AgonesStarter::kDesiredState]["selectors"][0]["matchLabels"].value(
                               "agones.dev/fleet", ""));
                   if (answer == Answer::ServerError) {
                       res.status = 500;
                       return;
                   }
                   if (answer == Answer::Garbage) {
                       // A success status with a body that is no JSON: looking at the status code
                       // alone would take this for an allocation.
                       res.status = 201;
                       res.set_content("<html>not json", "text/html");
                       return;
                   }
                   nlohmann::json status;
                   if (readyPorts.empty()) {
                       // An empty fleet is also answered with 201, so the lobby can only tell it
                       // from a success by the state in the body.
                       status = {{"state", "UnAllocated"}};
                   } else {
                       // The port that became ready first is taken and removed, so no game server
                       // is handed out twice. Port 7420 becomes "gs-7420", the name under which
                       // the later status and delete calls find it.
                       const int port = readyPorts.front();
                       readyPorts.erase(readyPorts.begin());
                       const std::string name = "gs-" + std::to_string(port);
                       state[name] = "Allocated";
                       status = {{"state", "Allocated"},
                                 {"gameServerName", name},
                                 {"address", "127.0.0.1"},
                                 {"ports", {{{"name", "default"}, {"port", port}}}}};
                   }
                   res.status = 201;
                   res.set_content(nlohmann::json{{"status", status}}.dump(), "application/json");
               });
        s.Get(R"(/apis/agones.dev/v1/namespaces/default/gameservers/(.+))", [this](
                                                                                const httplib::Request& req,
                                                                                httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (!Authorized(req, res))
                return;
            // matches[1] is the game server's name, captured by the (.+) at the end of the path.
            auto it = state.find(req.matches[1]);
            if (it == state.end()) {
                res.status = 404;
                return;
            }
            res.set_content(nlohmann::json{{"status", {{"state", it->second}}}}.dump(), "application/json");
        });
        // The SDK server of the one game server whose process sets agonesSdk.
        s.Post("/shutdown", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard lock(mutex);
            // The request does not say which game server sent it, so the name is fixed to the one
            // on kFleetPort. A test that turns the SDK on must therefore start its server on that
            // port.
            state["gs-" + std::to_string(kFleetPort)] = "Shutdown";
            res.set_content("{}", "application/json");
        });
        for (const char* path : {"/ready", "/health"})
            s.Post(path, [](const httplib::Request&, httplib::Response& res) {
                // Accepted without a token and without a record. A server's readiness comes from
                // FleetServer() filling readyPorts, not from this call.
                res.set_content("{}", "application/json");
            });
        s.Delete(R"(/apis/agones.dev/v1/namespaces/default/gameservers/(.+))",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     std::lock_guard lock(mutex);
                     if (!Authorized(req, res))
                         return;
                     deleted.push_back(req.matches[1]);
                     // erase returns how many entries went: 1 answers 200, and 0, for an unknown
                     // or already deleted name, answers 404. The name is added to deleted in both
                     // cases.
                     res.status = state.erase(req.matches[1]) ? 200 : 404;
                 });
    }
};

class AgonesLobby : public ::testing::Test {
  protected:
    // Declared before the API server and the harness so that it is destroyed after them; the
    // registered handlers keep a pointer to it.
    FakeCluster cluster;
    testing_http::LoopbackServer api;
    GameHarness h;
    // Null until StartLobby() has run. Manager() and Config() dereference it without a check.
    Process* lobby = nullptr;
    std::filesystem::path tokenFile;
    int clients_ = 0;

    void SetUp() override {
        cluster.Serve(api.server);
        api.Start();
        tokenFile = testing_support::FreshTempDir("agones-token") / "token";
        WriteToken(kFirstToken);
    }
    void WriteToken(const std::string& token) {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the cluster starts to want the new token. The file ends in a newline while Authorized()
        // compares the exact header, so the starter has to drop it.
        std::ofstream(tokenFile) << token << "\n";
        std::lock_guard lock(cluster.mutex);
        cluster.token = token;
    }
    void StartLobby() {
        // A single configuration for two players, which is why Config() can take element 0 and why
        // two clients share one allocation.
        const std::string configurations =
            R"([{"mode": "BATTLE", "PvP": 2, "maxPlayersPerServer": 2, "fleet": ")" + std::string(kFleet) +
            R"("}])";
        lobby = &h.Start("lobby", "Lobby",
                         {{"clientAccessKey", kClientKey},
                          {"lobbyAccessKey", kLobbyKey},
                          {"serverAccessKey", kServerKey},
                          {"lobbyPort", kLobbyPort},
                          {"serverListenAddress", "127.0.0.1"},
                          {"lobbyConfigurations", configurations},
                          {"lobbyStarter", "agones"},
                          {"agonesApiUrl", api.Url("")},
                          {"agonesTokenFile", tokenFile.string()},
                          {"agonesCaFile", ""},
                          {"agonesPollInterval", "0.5"}},
                         {"-access", kLobbyKey});
        // Clients connect to the lobby's port, so none may be started before it listens. The lobby
        // pointer must be assigned first, because Manager() goes through it.
        ASSERT_TRUE(Until([&] { return Manager() != nullptr && lobby->net().IsListening(); }));
    }
    // A game server of the fleet, Ready on its port.
    Process& FleetServer(int port, bool sdk = false) {
        // Two names are in play: the harness process is "gs7420", while the cluster calls the same
        // server "gs-7420". With sdk true, the SDK port variable must be set before this call.
        Process& gs = h.Start(
            "gs" + std::to_string(port), "Server",
            {{"clientAccessKey", kClientKey},
             {"serverAccessKey", kServerKey},
             {"serverListenAddress", "127.0.0.1"},
             {"agonesSdk", sdk ? "true" : "false"}},
            {"-port", std::to_string(port), "-mode", "BATTLE", "-players", "2", "-access", kServerKey});
        // Locked only after the process has been started, so the mutex is not held during the
        // start.
        std::lock_guard lock(cluster.mutex);
        cluster.readyPorts.push_back(port);
        return gs;
    }
    Process& Client(const std::string& name, std::optional<float> botReaction = std::nullopt) {
        // A given reaction time also turns the bot on; without one the client is no bot. The
        // separate host ports keep clients apart when they are back in the menu, where each one
        // hosts.
        return h.Start(name, "Client",
                       {{"clientAccessKey", kClientKey},
                        {"lobbyPort", kLobbyPort},
                        {"serverAddress", "127.0.0.1"},
                        {"hostPort", std::to_string(kFirstHostPort + clients_++)}},
                       {"-mode", "BATTLE"}, botReaction.has_value(), botReaction);
    }
    // Frames of the virtual clock with real time between them, for the API's answers to arrive: a
    // millisecond every `framesPerPause` frames.
    template <class F>
    bool Until(F&& condition, std::chrono::seconds deadline = kRealDeadline, int framesPerPause = 1) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        // Frames count from 1, so with 30 frames per pause the sleeps come at frames 30, 60 and so
        // on, and with 1 after every frame. Fewer pauses let a long match run through in less real
        // time.
        for (int frame = 1; !condition(); ++frame) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            h.Frame();
            if (frame % framesPerPause == 0)
                std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    LobbyManager* Manager() const {
        // Each process of the harness is a World inside this one program, so the lobby's World has
        // to be the current one while its singleton is looked up.
        engine::World::Scope scope(*lobby->world);
        return LobbyManager::Singleton();
    }
    LobbyManager::Server& Config() { return Manager()->lobbyConfigurations.at(0); }
    // Both parts are needed: the scene alone does not show that the client has left the remote
    // session and hosts its own again.
    static bool BackInMenu(Process& p) { return p.scene() == "Menu" && p.net().IsHost(); }
};

TEST_F(AgonesLobby, PlayersGoToTheAllocatedServerAndItsConfigurationIsFreedOnceItShutsDown) {
    // Created before the lobby starts, so that its startup messages are covered by the token check
    // at the end.
    engine::log::Capture log;
    StartLobby();
    Process& gs = FleetServer(kFleetPort);
    Process& a = Client("a");
    Process& b = Client("b");
    ASSERT_TRUE(Until([&] { return a.scene() == "Server" && b.scene() == "Server"; }));
    for (Process* p : {&a, &b}) {
        EXPECT_TRUE(p->net().IsConnectedClient()) << p->world->Name();
        // Port 7420 rather than the lobby's 7777 shows that the client is connected to the game
        // server itself.
        EXPECT_EQ(p->net().config.transport.port, kFleetPort);
    }
    EXPECT_EQ(Config().state, State::Running);
    EXPECT_EQ(Config().address, "127.0.0.1");
    ASSERT_TRUE(Until([&] { return gs.setup->queuePositions.size() == 2; }));
    {
        std::lock_guard lock(cluster.mutex);
        EXPECT_EQ(cluster.fleetsAsked, std::vector<std::string>{kFleet}) << "one allocation for both";
    }
    // The cluster rotates the token: the next look at the server already carries the new one.
    WriteToken(kSecondToken);
    // back() is valid here because the allocation has already recorded a header. No further
    // allocation is needed: the regular status poll, every 0.5 seconds, picks up the new token.
    ASSERT_TRUE(Until([&] {
        std::lock_guard lock(cluster.mutex);
        return cluster.authorizations.back() == std::string("Bearer ") + kSecondToken;
    }));
    EXPECT_EQ(Config().state, State::Running) << "an Allocated server stays in use";
    {
        std::lock_guard lock(cluster.mutex);
        // This game server runs with agonesSdk off, so the test sets the state that the cluster
        // would report.
        cluster.state["gs-" + std::to_string(kFleetPort)] = "Shutdown";
    }
    ASSERT_TRUE(Until([&] { return Config().state == State::Idle; }));
    EXPECT_TRUE(Config().address.empty());
    for (const char* token : {kFirstToken, kSecondToken})
        EXPECT_FALSE(log.Contains(token)) << "the token reached the log";
}

// Two bots, a quick one and a slow one, so that the battle ends: both are sent to the allocated server
// and play it to the end; the server, empty again, asks for its shutdown and the lobby frees the
// configuration.
TEST_F(AgonesLobby, TwoBotsPlayAWholeMatchOnTheAllocatedServerWhichShutsDownAfterThem) {
    // The gap between 0.1 and 2.0 makes one bot clearly faster, so that the match gets a winner
    // and a loser.
    constexpr float kQuickReaction = 0.1f, kSlowReaction = 2.0f;
    constexpr auto kMatchDeadline = 240s;
    constexpr int kFramesPerPause = 30;
    // Points the game server's SDK calls at the same fake that serves the cluster API. It has to
    // be set before FleetServer() starts the process.
    setenv("AGONES_SDK_HTTP_PORT", std::to_string(api.port()).c_str(), 1);
    engine::log::Capture log;
    StartLobby();
    FleetServer(kFleetPort, true);
    Process& a = Client("a", kQuickReaction);
    Process& b = Client("b", kSlowReaction);
    ASSERT_TRUE(Until([&] { return Config().state == State::Running; }));
    const bool ended = Until([&] { return a.world->QuitRequested() && b.world->QuitRequested(); },
                             kMatchDeadline, kFramesPerPause);
    // Cleared before the assertion, which leaves the test on failure and would otherwise leave the
    // variable set for later tests.
    unsetenv("AGONES_SDK_HTTP_PORT");
    ASSERT_TRUE(ended) << "the match did not end";
    EXPECT_EQ(a.world->application().exitCode, 0);
    EXPECT_EQ(b.world->application().exitCode, 0);
    // Stopping both clients empties the game server. It then posts /shutdown, the fake marks
    // gs-7420 as Shutdown, and the lobby's next poll returns the configuration to Idle.
    h.Stop(a);
    h.Stop(b);
    EXPECT_TRUE(log.Contains("You Win :)"));
    EXPECT_TRUE(log.Contains("You lose"));
    ASSERT_TRUE(Until([&] { return Config().state == State::Idle; }));
    EXPECT_TRUE(log.Contains("has shut down; its configuration is idle again"));
}

TEST_F(AgonesLobby, AServerThatTheClusterEndsInAnyWayFreesItsConfigurationForTheNextAllocation) {
    engine::log::Capture log;
    StartLobby();
    struct Ending {
        const char* state;  // null: the GameServer is gone
        const char* logged;
    };
    int port = kFleetPort;
    std::vector<Process*> players;
    // The log gathers messages over all three rounds, so each ending is matched by a phrase of its
    // own; a shared one could be satisfied by an earlier round.
    for (const Ending& e : {Ending{"Shutdown", "has shut down"}, Ending{"Unhealthy", "ended with status 1"},
                            Ending{nullptr, "is gone"}}) {
        // The rounds use ports 7421, 7422 and 7423. Comparing Config().port with the new port
        // shows that a fresh allocation was made and not that the last one is still in place.
        FleetServer(++port);
        players.push_back(&Client("p" + std::to_string(port)));
        ASSERT_TRUE(Until([&] { return Config().state == State::Running && Config().port == port; })) << port;
        {
            std::lock_guard lock(cluster.mutex);
            const std::string name = "gs-" + std::to_string(port);
            // A null state removes the entry, so the lobby's next status request is answered 404.
            if (e.state)
                cluster.state[name] = e.state;
            else
                cluster.state.erase(name);
        }
        ASSERT_TRUE(Until([&] { return Config().state == State::Idle; })) << port;
        EXPECT_TRUE(log.Contains(e.logged)) << e.logged;
    }
}

TEST_F(AgonesLobby, AStopDeletesTheAllocatedGameServer) {
    StartLobby();
    FleetServer(kFleetPort);
    // The lobby allocates for a waiting player, so one client is needed before there is anything
    // to stop.
    Process& a = Client("a");
    ASSERT_TRUE(Until([&] { return Config().state == State::Running; }));
    {
        // Manager() leaves its own scope when it returns, so the lobby's World is made current
        // again for the Shutdown call.
        engine::World::Scope scope(*lobby->world);
        Manager()->Shutdown(Config());
    }
    ASSERT_TRUE(Until([&] { return Config().state == State::Idle; }));
    std::lock_guard lock(cluster.mutex);
    // Comparing the whole list shows that exactly one delete was sent and that it named the
    // allocated server.
    EXPECT_EQ(cluster.deleted, std::vector<std::string>{"gs-" + std::to_string(kFleetPort)});
    (void)a;
}

// One way for an allocation to fail. With staleToken the cluster wants a token other than the one
// in the file, and with tokenFileGone there is no file to read; the answer field matters only if
// the request gets past the token check.
struct FailedAllocation {
    const char* name;
    Answer answer;
    bool staleToken;
    bool fleetEmpty;
    bool tokenFileGone = false;
};

class AgonesLobbyFailure : public AgonesLobby, public ::testing::WithParamInterface<FailedAllocation> {};

TEST_P(AgonesLobbyFailure, EndsInTheMenuWithTheNotificationAndTheLobbyGoesOn) {
    const FailedAllocation& c = GetParam();
    engine::log::Capture log;
    StartLobby();
    if (!c.fleetEmpty)
        FleetServer(kFleetPort);
    {
        // Changed after the lobby is up but before the first client joins, so the first allocation
        // already meets the failure.
        std::lock_guard lock(cluster.mutex);
        cluster.answer = c.answer;
        if (c.staleToken)
            cluster.token = "the-cluster-wants-another";
    }
    if (c.tokenFileGone)
        std::filesystem::remove(tokenFile);
    Process& a = Client("a");
    ASSERT_TRUE(Until([&] { return BackInMenu(a); }));
    EXPECT_EQ(a.setup->notificationText, kGameSessionUnavailable);
    EXPECT_EQ(Config().state, State::Idle);
    EXPECT_TRUE(lobby->net().IsListening());
    EXPECT_TRUE(log.Contains("did not start"));
    EXPECT_FALSE(log.Contains(kFirstToken)) << "the token reached the log";
    // The fake's 401 body contains this word, so finding it would mean that the response text was
    // copied into the log.
    EXPECT_FALSE(log.Contains("Unauthorized")) << "the API's answer reached the log";
    // The next player gets a server once the API answers again.
    {
        std::lock_guard lock(cluster.mutex);
        cluster.answer = Answer::Allocate;
    }
    // Writes the file and sets the cluster's token to match, which repairs both the stale token
    // and the missing file.
    WriteToken(kFirstToken);
    // Only the empty fleet needs a server now. In the other cases the failed request returned
    // before taking a port, so the first server is still in readyPorts.
    if (c.fleetEmpty)
        FleetServer(kFleetPort);
    Process& b = Client("b");
    ASSERT_TRUE(Until([&] { return b.scene() == "Server" && b.net().IsConnectedClient(); }));
}

// The "Unauthorized" case keeps Answer::Allocate, since its 401 comes from the stale token. The
// names become part of the test names, so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Answers, AgonesLobbyFailure,
                         ::testing::Values(FailedAllocation{"Unauthorized", Answer::Allocate, true, false},
                                           FailedAllocation{"ServerError", Answer::ServerError, false, false},
                                           FailedAllocation{"Garbage", Answer::Garbage, false, false},
                                           FailedAllocation{"FullFleet", Answer::Allocate, false, true},
                                           FailedAllocation{"NoTokenFile", Answer::Allocate, false, false,
                                                            true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AgonesApiUrl, HttpsAnywhereAndPlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        bool usable;
    };
    for (const Case& c : {Case{"https://kubernetes.default.svc", true}, Case{"https://10.0.0.1:6443", true},
                          Case{"http://127.0.0.1:8080", true}, Case{"http://localhost:8001", true},
                          Case{"http://[::1]:8001", true}, Case{"http://kubernetes.default.svc", false},
                          Case{"http://10.0.0.1", false}, Case{"http://127.0.0.1@evil.example", false},
                          Case{"ftp://127.0.0.1", false}, Case{"", false}, Case{"https://", false}}) {
        EXPECT_EQ(AgonesStarter::CheckApiUrl(c.url).empty(), c.usable) << c.url;
    }
}

}  // namespace
