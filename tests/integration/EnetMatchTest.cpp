// A game server and two bot clients as operators run them, over ENet on loopback: the bots play a whole
// battle match and each logs its result.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::ChildProcess;
using testing_support::RunProgram;
using namespace std::chrono_literals;

const std::string kPuzzler = PUZZLER_EXECUTABLE;
constexpr const char* kServerKey = "enet-match-server-key";
constexpr const char* kClientKey = "enet-match-client-key";
// In a battle two equal players pull a level to and fro for long: a quick bot plays a slow one.
const std::vector<std::pair<std::string, std::string>> kBots = {
    {"0.1", "bot result: \"Game Over\" \"You Win :)\""},
    {"2", "bot result: \"Game Over\" \"You lose try again :( \""}};
constexpr auto kMatchBound = 180s;

std::vector<std::string> Common(const std::filesystem::path& dataDir) {
    return {"--data-dir",  dataDir.string(),
            "--set",       std::string("clientAccessKey=") + kClientKey,
            "--log-level", "info"};
}

TEST(EnetMatch, TwoBotsFinishABattleOnAGameServerAndEachLogsItsResult) {
    const std::filesystem::path dir = testing_support::FreshTempDir("enet-match");
    auto key = RunProgram(kPuzzler, {"protect", "encrypt"}, kServerKey);
    ASSERT_EQ(key.status, 0) << key.err;
    std::ofstream(dir / "server") << key.out;

    const int port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    auto serverArgs = Common(dir / "server-data");
    serverArgs.insert(
        serverArgs.end(),
        {"--set", "keyPath=" + dir.string() + "/", "--set", "serverListenAddress=127.0.0.1", "--role",
         "Server", "-port", std::to_string(port), "-mode", "BATTLE", "-players", "2", "-access", kServerKey});
    ChildProcess server(kPuzzler, serverArgs);
    ASSERT_FALSE(server.Wait(1s).has_value()) << server.Stderr();

    std::vector<std::unique_ptr<ChildProcess>> bots;
    for (size_t i = 0; i < kBots.size(); ++i) {
        auto args = Common(dir / ("bot-" + std::to_string(i)));
        args.insert(args.end(),
                    {"--set", "serverAddress=127.0.0.1", "--set", "lobbyPort=" + std::to_string(port),
                     "--role", "Client", "--bot", "--bot-reaction", kBots[i].first});
        bots.push_back(std::make_unique<ChildProcess>(kPuzzler, args));
    }
    const auto deadline = std::chrono::steady_clock::now() + kMatchBound;
    for (size_t i = 0; i < bots.size(); ++i) {
        auto& bot = bots[i];
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        EXPECT_TRUE(bot->WaitForOutput(kBots[i].second, std::max(left, 0ms)))
            << "bot " << bot->pid() << ":\n"
            << bot->Stderr() << "\nserver:\n"
            << server.Stderr();
        EXPECT_EQ(bot->Wait(10s), 0) << "a bot leaves once it has its result";
    }
    EXPECT_TRUE(server.Running()) << "the server goes on after the match";
}

TEST(EnetMatch, TwoBotsFinishAThreeSeatBattleWhenTheThirdIsKilledMidMatch) {
    const std::filesystem::path dir = testing_support::FreshTempDir("enet-leave");
    auto key = RunProgram(kPuzzler, {"protect", "encrypt"}, kServerKey);
    ASSERT_EQ(key.status, 0) << key.err;
    std::ofstream(dir / "server") << key.out;
    const int port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    auto serverArgs = Common(dir / "server-data");
    serverArgs.insert(
        serverArgs.end(),
        {"--set", "keyPath=" + dir.string() + "/", "--set", "serverListenAddress=127.0.0.1", "--role",
         "Server", "-port", std::to_string(port), "-mode", "BATTLE", "-players", "3", "-access", kServerKey});
    ChildProcess server(kPuzzler, serverArgs);
    ASSERT_FALSE(server.Wait(1s).has_value()) << server.Stderr();

    // The quick bot, the slow one, and a third that is killed: it connects last.
    const std::vector<std::pair<std::string, std::string>> bots = {kBots[0], kBots[1], {"2", ""}};
    std::vector<std::unique_ptr<ChildProcess>> running;
    for (size_t i = 0; i < bots.size(); ++i) {
        auto args = Common(dir / ("bot-" + std::to_string(i)));
        args.insert(args.end(),
                    {"--set", "serverAddress=127.0.0.1", "--set", "lobbyPort=" + std::to_string(port),
                     "--role", "Client", "--bot", "--bot-reaction", bots[i].first});
        running.push_back(std::make_unique<ChildProcess>(kPuzzler, args));
        ASSERT_TRUE(running.back()->WaitForOutput("has connected to the server", 20s))
            << running.back()->Stderr();
    }
    ASSERT_TRUE(server.WaitForOutput("clients 1, 2, 3 and 0 agents", 20s)) << server.Stderr();
    running[2]->Signal(SIGKILL);
    EXPECT_TRUE(server.WaitForOutput("3 has disconnected", 30s)) << server.Stderr();

    const auto deadline = std::chrono::steady_clock::now() + kMatchBound;
    for (size_t i = 0; i < 2; ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        EXPECT_TRUE(running[i]->WaitForOutput(bots[i].second, std::max(left, 0ms)))
            << "bot " << i << ":\n"
            << running[i]->Stderr() << "\nserver:\n"
            << server.Stderr();
        EXPECT_EQ(running[i]->Wait(10s), 0) << "a bot leaves once it has its result";
    }
    const std::string log = server.Stderr();
    EXPECT_LT(log.find("3 has disconnected"), log.find("1 has disconnected")) << "the third left mid-match";
    EXPECT_TRUE(server.Running()) << "the server goes on after the match";
}

}  // namespace
