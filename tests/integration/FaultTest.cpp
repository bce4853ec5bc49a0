// Faults across real processes, with the netsim relay between bots and their game server: a server that
// dies under bots on a bad link, and one bot whose link goes silent in a three-seat battle. A server killed
// under one bot on a clean link is in ExecutableTest.cpp. A back-end that is down or that never answers
// when a match starts: the match plays the shipped puzzles. A back-end stopped during a match: the winner's
// reward is kept and paid once when both are back.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using testing_support::ChildProcess;
using testing_support::RunProgram;
using namespace std::chrono_literals;

const std::string kPuzzler = PUZZLER_EXECUTABLE;
const std::string kNetsim = NETSIM_EXECUTABLE;
const std::string kBackendServer = BACKEND_SERVER_EXECUTABLE;
const std::filesystem::path kSourceData = std::filesystem::path(PUZZLER_SOURCE_DIR) / "data";
constexpr const char* kBackendCredential = "fault-backend-credential";
constexpr const char* kWinnerAddress = "0x00000000000000000000000000000000000000f1";
constexpr const char* kLoserAddress = "0x00000000000000000000000000000000000000f2";
constexpr const char* kOneToken = "1000000000000000000";
constexpr const char* kServerKey = "fault-server-key";
constexpr const char* kClientKey = "fault-client-key";
// Seconds of silence after which either end gives a connection up.
constexpr int kPeerTimeout = 3;
// ENet notices a silent peer within about twice its time-out; a little more for the sanitizer build.
constexpr auto kNoticeBound = std::chrono::seconds(2 * kPeerTimeout + 4);
constexpr auto kMatchBound = 180s;
// Seconds a game server waits for its back-end's configuration of a match.
constexpr int kOradelTimeout = 2;

// A back-end that takes connections and never answers, as one that hangs: a loopback socket that listens
// and accepts nothing, so the kernel completes each connection and the request waits unread.
class SilentBackEnd {
  public:
    SilentBackEnd() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            throw std::runtime_error("no loopback socket for the silent back-end");
        port_ = ntohs(at.sin_port);
    }
    ~SilentBackEnd() { ::close(fd_); }
    SilentBackEnd(const SilentBackEnd&) = delete;
    SilentBackEnd& operator=(const SilentBackEnd&) = delete;
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

class Fault : public ::testing::Test {
  protected:
    std::filesystem::path dir = testing_support::FreshTempDir("puzzler-fault");

    // The reference back-end on `backendPort`, its accounts in this test's folder, taking the game
    // server's credential; started again on the same port and database after a stop.
    void StartBackEnd() {
        const auto keyFile = dir / "oradel";
        if (!std::filesystem::exists(keyFile)) {
            auto key = RunProgram(kPuzzler, {"protect", "encrypt"}, kBackendCredential);
            ASSERT_EQ(key.status, 0) << key.err;
            std::ofstream(keyFile) << key.out;
        }
        backend = std::make_unique<ChildProcess>(
            kBackendServer,
            std::vector<std::string>{"--port", backendPort, "--data", (kSourceData / "backend").string(),
                                     "--db", (dir / "backend.sqlite").string(), "--server-key",
                                     keyFile.string(), "--log-level", "info"},
            std::vector<std::string>{"PUZZLER_DATA=" + kSourceData.string()});
        ASSERT_TRUE(backend->WaitForOutput("listening at", 20s)) << backend->Stderr();
    }
    std::string BackEndUrl() const { return "http://127.0.0.1:" + backendPort + "/"; }
    // The balance the back-end holds for the address, asked as an operator would.
    std::string Balance(const std::string& address) {
        auto answer = RunProgram(
            kPuzzler, {"--data-dir", (dir / "operator").string(), "--set", "oradelUrl=" + BackEndUrl(),
                       "backend", "request", "balance", "address=" + address});
        EXPECT_EQ(answer.status, 0) << answer.err;
        const auto at = answer.out.find(R"("balance":")");
        if (at == std::string::npos)
            return "(no balance in " + answer.out + ")";
        const auto start = at + std::string(R"("balance":")").size();
        return answer.out.substr(start, answer.out.find('"', start) - start);
    }

    // `settings` are more --set NAME=VALUE for the server.
    void StartServer(int players, const std::vector<std::string>& settings = {}) {
        auto key = RunProgram(kPuzzler, {"protect", "encrypt"}, kServerKey);
        ASSERT_EQ(key.status, 0) << key.err;
        std::ofstream(dir / "server") << key.out;
        std::vector<std::string> args = {"--data-dir", (dir / "server-data").string(),
                                         "--set",      "keyPath=" + dir.string() + "/",
                                         "--set",      std::string("clientAccessKey=") + kClientKey,
                                         "--set",      "serverListenAddress=127.0.0.1",
                                         "--set",      "useAgents=false",
                                         "--set",      "peerTimeout=" + std::to_string(kPeerTimeout)};
        for (const std::string& s : settings)
            args.insert(args.end(), {"--set", s});
        args.insert(args.end(), {"--log-level", "info", "--role", "Server", "-port", serverPort, "-mode",
                                 "BATTLE", "-players", std::to_string(players), "-access", kServerKey});
        server = std::make_unique<ChildProcess>(kPuzzler, args);
        ASSERT_TRUE(server->WaitForOutput("Server ready", 15s)) << server->Stderr();
    }
    // A relay in front of the server; returns the port the bots send to.
    std::string StartRelay(std::vector<std::string> link) {
        const std::string port = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
        std::vector<std::string> args = {
            "--listen", "127.0.0.1:" + port, "--to", "127.0.0.1:" + serverPort, "--seed", "7"};
        args.insert(args.end(), link.begin(), link.end());
        relays.push_back(std::make_unique<ChildProcess>(kNetsim, args));
        EXPECT_TRUE(relays.back()->WaitForOutput("netsim: relaying", 10s)) << relays.back()->Stderr();
        return port;
    }
    // `address`: the wallet the bot is signed in with; empty: none.
    ChildProcess& StartBot(const std::string& port, const std::string& reaction,
                           const std::string& address = {}) {
        const auto data = dir / ("bot-" + std::to_string(bots.size()));
        std::vector<std::string> args = {"--data-dir",     data.string(),
                                         "--set",          std::string("clientAccessKey=") + kClientKey,
                                         "--set",          "serverAddress=127.0.0.1",
                                         "--set",          "lobbyPort=" + port,
                                         "--set",          "peerTimeout=" + std::to_string(kPeerTimeout),
                                         "--log-level",    "info",
                                         "--role",         "Client",
                                         "--headless",     "--bot",
                                         "--bot-reaction", reaction};
        if (!address.empty())
            args.insert(args.begin(), {"--set", "address=" + address});
        bots.push_back(std::make_unique<ChildProcess>(kPuzzler, args));
        EXPECT_TRUE(bots.back()->WaitForOutput("has connected to the server", 20s)) << bots.back()->Stderr();
        return *bots.back();
    }

    // A two-bot battle whose server's back-end at `oradelUrl` gives no configuration: the match starts on
    // the shipped puzzles after one warning that says `why`, and is played to its end.
    void PlayWithoutTheBackEnd(const std::string& oradelUrl, const std::string& why) {
        StartServer(2, {"oradelUrl=" + oradelUrl, "oradelTimeout=" + std::to_string(kOradelTimeout)});
        StartBot(serverPort, "0.1");
        StartBot(serverPort, "2");
        ASSERT_TRUE(server->WaitForOutput("clients 1, 2 and 0 agents", 20s)) << server->Stderr();
        EXPECT_TRUE(
            server->WaitForOutput("plays the shipped puzzles", std::chrono::seconds(kOradelTimeout + 5)))
            << server->Stderr();
        const auto deadline = std::chrono::steady_clock::now() + kMatchBound;
        for (auto& bot : bots) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            EXPECT_TRUE(bot->WaitForOutput("bot result: \"Game Over\"", std::max(left, 0ms)))
                << bot->Stderr() << "\nserver:\n"
                << server->Stderr();
            EXPECT_EQ(bot->Wait(20s), 0) << bot->Stderr();
        }
        // The pictures of a match on the shipped puzzles are the installation's: nobody waits on the
        // back-end for them, so nobody warns of them.
        for (auto& bot : bots)
            EXPECT_EQ(bot->Stderr().find("board image"), std::string::npos) << bot->Stderr();
        const std::string log = server->Stderr();
        EXPECT_EQ(log.find("board image"), std::string::npos) << log;
        // The configuration's one warning.
        const auto warning = log.find("[warning] LoadGameConfigurations: match ");
        ASSERT_NE(warning, std::string::npos) << log;
        EXPECT_EQ(log.find("LoadGameConfigurations"), log.rfind("LoadGameConfigurations")) << log;
        const std::string line = log.substr(warning, log.find('\n', warning) - warning);
        EXPECT_NE(line.find("plays the shipped puzzles: " + why), std::string::npos) << line;
        EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
        EXPECT_NE(log.find("board digest "), std::string::npos) << "the match was played:\n" << log;
        EXPECT_TRUE(server->Running());
    }

    const std::string serverPort = std::to_string(testing_support::FreeLoopbackPort(SOCK_DGRAM));
    const std::string backendPort = std::to_string(testing_support::FreeLoopbackPort());
    std::unique_ptr<ChildProcess> backend;
    std::unique_ptr<ChildProcess> server;
    std::vector<std::unique_ptr<ChildProcess>> relays;
    std::vector<std::unique_ptr<ChildProcess>> bots;
};

TEST_F(Fault, BotsOnALossyLinkLeaveWithStatusThreeSoonAfterTheirServerIsKilledMidMatch) {
    StartServer(2);
    const std::string port = StartRelay({"--loss", "5%", "--delay", "100ms"});
    StartBot(port, "0.1");
    StartBot(port, "2");
    ASSERT_TRUE(server->WaitForOutput("clients 1, 2 and 0 agents", 20s)) << server->Stderr();
    ASSERT_TRUE(server->WaitForOutput("Server holdings", 5s));
    EXPECT_FALSE(bots[0]->Wait(3s).has_value()) << "the match is under way:\n" << bots[0]->Stderr();
    server->Signal(SIGKILL);
    ASSERT_TRUE(server->Wait(5s).has_value());
    const auto killed = std::chrono::steady_clock::now();
    for (auto& bot : bots) {
        EXPECT_EQ(bot->Wait(kNoticeBound), 3) << bot->Stderr();
        EXPECT_NE(bot->Stderr().find("was lost"), std::string::npos) << bot->Stderr();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - killed, kNoticeBound);
}

TEST_F(Fault, ABotWhoseLinkGoesSilentIsDroppedItsSeatClearedAndTheOthersFinish) {
    StartServer(3);
    const std::string direct = serverPort;
    StartBot(direct, "0.1");
    StartBot(direct, "2");
    // The third bot's link: a relay that is frozen mid-match, so that nothing passes either way.
    ChildProcess& silent = StartBot(StartRelay({}), "2");
    ASSERT_TRUE(server->WaitForOutput("clients 1, 2, 3 and 0 agents", 20s)) << server->Stderr();
    EXPECT_FALSE(silent.Wait(3s).has_value()) << silent.Stderr();
    relays.back()->Signal(SIGSTOP);
    const auto frozen = std::chrono::steady_clock::now();

    EXPECT_TRUE(server->WaitForOutput("3 has disconnected", kNoticeBound)) << server->Stderr();
    EXPECT_LT(std::chrono::steady_clock::now() - frozen, kNoticeBound);
    EXPECT_TRUE(server->WaitForOutput("Server holdings after client 3 left", 10s)) << server->Stderr();
    EXPECT_EQ(silent.Wait(kNoticeBound), 3) << "the silent bot gives its server up too:\n" << silent.Stderr();
    relays.back()->Signal(SIGCONT);

    const auto deadline = std::chrono::steady_clock::now() + kMatchBound;
    for (size_t i = 0; i < 2; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        EXPECT_TRUE(bots[i]->WaitForOutput("bot result: \"Game Over\"", std::max(left, 0ms)))
            << "bot " << i << ":\n"
            << bots[i]->Stderr() << "\nserver:\n"
            << server->Stderr();
        EXPECT_EQ(bots[i]->Wait(20s), 0) << bots[i]->Stderr();
    }
    const std::string log = server->Stderr();
    size_t digests = 0;
    for (size_t at = log.find("board digest "); at != std::string::npos;
         at = log.find("board digest ", at + 1))
        ++digests;
    EXPECT_EQ(digests, 2u) << "the match ends with the boards of the two who played on:\n" << log;
    EXPECT_EQ(log.find("3 has disconnected"), log.rfind("3 has disconnected"));
    EXPECT_LT(log.find("3 has disconnected"), log.find("1 has disconnected"));
    EXPECT_TRUE(server->Running());
}

TEST_F(Fault, AMatchWhoseBackEndIsDownStartsOnTheShippedPuzzlesWithOneWarning) {
    // A port nothing listens on: the back-end was stopped before the match.
    const std::string stopped =
        "http://127.0.0.1:" + std::to_string(testing_support::FreeLoopbackPort()) + "/";
    PlayWithoutTheBackEnd(stopped, "Error: ");
}

TEST_F(Fault, AMatchWhoseBackEndNeverAnswersStartsOnTheShippedPuzzlesOnceItsTimeOutHasPassed) {
    SilentBackEnd hung;
    PlayWithoutTheBackEnd(hung.Url(), "the back-end sent no configuration within " +
                                          std::to_string(kOradelTimeout) + " s (oradelTimeout)");
}

TEST_F(Fault, TheWinnersRewardOfAMatchWhoseBackEndStopsIsKeptAndPaidOnceAtTheServersNextStart) {
    StartBackEnd();
    const std::vector<std::string> serverSettings = {"oradelUrl=" + BackEndUrl(),
                                                     "oradelTimeout=" + std::to_string(kOradelTimeout)};
    StartServer(2, serverSettings);
    StartBot(serverPort, "0.1", kWinnerAddress);
    StartBot(serverPort, "2", kLoserAddress);
    ASSERT_TRUE(server->WaitForOutput("clients 1, 2 and 0 agents", 20s)) << server->Stderr();
    ASSERT_TRUE(server->WaitForOutput("Server holdings", 10s)) << server->Stderr();
    // Stopped by its id while the match is played.
    backend->Signal(SIGKILL);
    ASSERT_TRUE(backend->Wait(5s).has_value());

    const auto deadline = std::chrono::steady_clock::now() + kMatchBound;
    for (auto& bot : bots) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        EXPECT_TRUE(bot->WaitForOutput("bot result: ", std::max(left, 0ms))) << bot->Stderr();
        EXPECT_EQ(bot->Wait(20s), 0) << bot->Stderr();
    }
    // The match ended; its reward is kept in the server's data folder, and the log says so.
    ASSERT_TRUE(server->WaitForOutput("is kept in", 10s)) << server->Stderr();
    const auto kept = dir / "server-data" / "pending-rewards.json";
    ASSERT_TRUE(std::filesystem::exists(kept));
    {
        std::ifstream in(kept);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_NE(text.find(kWinnerAddress), std::string::npos) << text;
        EXPECT_EQ(text.find(kLoserAddress), std::string::npos) << text;
    }
    std::string log = server->Stderr();
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    EXPECT_TRUE(server->Running());

    // The back-end comes back, and the server's next run pays the kept reward, once.
    StartBackEnd();
    server->Signal(SIGINT);
    ASSERT_EQ(server->Wait(20s), 0) << server->Stderr();
    StartServer(2, serverSettings);
    ASSERT_TRUE(server->WaitForOutput("credited", 20s)) << server->Stderr();
    EXPECT_EQ(Balance(kWinnerAddress), kOneToken);
    EXPECT_EQ(Balance(kLoserAddress), "0");
    log = server->Stderr();
    EXPECT_EQ(log.find("[error]"), std::string::npos) << log;
    {
        std::ifstream in(kept);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(text.find(kWinnerAddress), std::string::npos) << text;
    }
}

}  // namespace
