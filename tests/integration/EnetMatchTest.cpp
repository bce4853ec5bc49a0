// A game server and two bot clients as operators run them, over ENet on loopback: the bots play a whole
// battle match and each logs its result.

#include "support/ChildProcess.h"
#include "support/FreePort.h"
#include "support/SoundFile.h"
#include "support/TempDir.h"
#include "support/XvfbDisplay.h"

#include <render/Image.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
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
// A sanitizer build on a busy machine takes a while to load its content and model.
constexpr auto kServerStartBound = 60s;

std::vector<std::string> Common(const std::filesystem::path& dataDir) {
    return {"--data-dir",  dataDir.string(),
            "--set",       std::string("clientAccessKey=") + kClientKey,
            "--log-level", "info"};
}

// A game server of `players` seats on a free loopback port, and bots that play on it.
class EnetMatch : public ::testing::Test {
  protected:
    void StartServer(const std::string& name, int players, std::vector<std::string> sets = {}) {
        dir = testing_support::FreshTempDir(name);
        auto key = RunProgram(kPuzzler, {"protect", "encrypt"}, kServerKey);
        ASSERT_EQ(key.status, 0) << key.err;
        std::ofstream(dir / "server") << key.out;
        port = testing_support::FreeLoopbackPort(SOCK_DGRAM);
        ASSERT_GT(port, 0);
        auto args = Common(dir / "server-data");
        args.insert(args.end(),
                    {"--set", "keyPath=" + dir.string() + "/", "--set", "serverListenAddress=127.0.0.1",
                     "--role", "Server", "-port", std::to_string(port), "-mode", "BATTLE", "-players",
                     std::to_string(players), "-access", kServerKey});
        for (const std::string& set : sets)
            args.insert(args.end(), {"--set", set});
        server = std::make_unique<ChildProcess>(kPuzzler, args);
        // Bots give up on a server they cannot reach within `connectTimeout`: start them once it listens.
        ASSERT_TRUE(server->WaitForOutput("Server ready", kServerStartBound)) << server->Stderr();
    }
    // A bot without a window, unless it is to be watched.
    ChildProcess& StartBot(const std::string& reaction, bool windowed = false) {
        auto args = Common(dir / ("bot-" + std::to_string(bots.size())));
        args.insert(args.end(),
                    {"--set", "serverAddress=127.0.0.1", "--set", "lobbyPort=" + std::to_string(port),
                     "--role", "Client", "--bot", "--bot-reaction", reaction});
        if (!windowed)
            args.push_back("--headless");
        bots.push_back(std::make_unique<ChildProcess>(kPuzzler, args));
        return *bots.back();
    }
    // Each of the first bots logs its expected result within the match bound and leaves with status 0.
    void ExpectResults(const std::vector<std::string>& results) {
        const auto deadline = std::chrono::steady_clock::now() + kMatchBound;
        for (size_t i = 0; i < results.size(); ++i) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            EXPECT_TRUE(bots[i]->WaitForOutput(results[i], std::max(left, 0ms)))
                << "bot " << i << ":\n"
                << bots[i]->Stderr() << "\nserver:\n"
                << server->Stderr();
            EXPECT_EQ(bots[i]->Wait(10s), 0) << "a bot leaves once it has its result";
        }
    }

    std::filesystem::path dir;
    int port = 0;
    std::unique_ptr<ChildProcess> server;
    std::vector<std::unique_ptr<ChildProcess>> bots;
};

TEST_F(EnetMatch, TwoBotsFinishABattleOnAGameServerAndEachLogsItsResult) {
    ASSERT_NO_FATAL_FAILURE(StartServer("enet-match", 2));
    for (const auto& bot : kBots)
        StartBot(bot.first);
    ExpectResults({kBots[0].second, kBots[1].second});
    EXPECT_TRUE(server->Running()) << "the server goes on after the match";
}

TEST_F(EnetMatch, TwoBotsFinishAThreeSeatBattleWhenTheThirdIsKilledMidMatch) {
    ASSERT_NO_FATAL_FAILURE(StartServer("enet-leave", 3));
    // The quick bot, the slow one, and a third that is killed: it connects last.
    for (const char* reaction : {"0.1", "2", "2"}) {
        ChildProcess& bot = StartBot(reaction);
        ASSERT_TRUE(bot.WaitForOutput("has connected to the server", 20s)) << bot.Stderr();
    }
    ASSERT_TRUE(server->WaitForOutput("clients 1, 2, 3 and 0 agents", 20s)) << server->Stderr();
    bots[2]->Signal(SIGKILL);
    EXPECT_TRUE(server->WaitForOutput("3 has disconnected", 30s)) << server->Stderr();
    ExpectResults({kBots[0].second, kBots[1].second});
    const std::string log = server->Stderr();
    EXPECT_LT(log.find("3 has disconnected"), log.find("1 has disconnected")) << "the third left mid-match";
    EXPECT_TRUE(server->Running()) << "the server goes on after the match";
}

// What a person would call a picture of the game: many colours, none of them covering most of it.
struct PictureSummary {
    std::size_t colours = 0;  // distinct colours at 4 bits a channel
    double largestShare = 1;  // of the pixels, the most common colour's share
};

PictureSummary Summarise(const render::Image& image) {
    std::map<int, std::size_t> counts;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto* p = &image.pixels[i * render::Image::kChannels];
        ++counts[(p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4)];
    }
    std::size_t largest = 0;
    for (auto& [colour, n] : counts)
        largest = std::max(largest, n);
    return {counts.size(), pixels ? static_cast<double>(largest) / pixels : 1.0};
}

using testing_support::PeakSample;

constexpr std::size_t kFewestColours = 24;
constexpr double kMostOfThePicture = 0.5;
constexpr int kAudible = 500;  // of 32767
constexpr auto kPlayBeforeTheShot = 10s;

// One bot plays in a window on a virtual display, with the disk audio driver: the screenshot taken
// while pieces move shows the game, it is kept beside the build for a person to look at, and the
// match's sound reached the device.
TEST_F(EnetMatch, AWatchedBotMatchIsDrawnInItsWindowAndHeard) {
    testing_support::XvfbDisplay display(true);
    ASSERT_FALSE(display.display().empty()) << display.stderr();
    ASSERT_NO_FATAL_FAILURE(StartServer("enet-watched", 2));
    const auto sound = dir / "sound.raw";
    const auto shot = dir / "match.png";
    // The children read these; a GL driver's allocations outlive its program, so the watched bot runs
    // without leak checking.
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", sound.c_str(), 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
    StartBot(kBots[0].first);
    ChildProcess& watched = StartBot(kBots[1].first, true);
    ASSERT_TRUE(watched.WaitForOutput("has connected to the server", 30s)) << watched.Stderr();
    std::this_thread::sleep_for(kPlayBeforeTheShot);
    auto grab =
        RunProgram("/usr/bin/import", {"-display", display.display(), "-window", "root", shot.string()});
    ASSERT_EQ(grab.status, 0) << grab.err;

    std::ifstream in(shot, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const render::Image picture = render::DecodeImage(bytes);
    const PictureSummary summary = Summarise(picture);
    EXPECT_GE(summary.colours, kFewestColours);
    EXPECT_LT(summary.largestShare, kMostOfThePicture);
    const auto kept = std::filesystem::path(PUZZLER_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(kept);
    std::filesystem::copy_file(shot, kept / "enet-watched-match.png",
                               std::filesystem::copy_options::overwrite_existing);

    ExpectResults({kBots[0].second, kBots[1].second});
    EXPECT_GT(PeakSample(sound), kAudible) << "the placements of the match were heard";
}

// One bot against the agent that fills the other seat: with the shipped model, and with a damaged one that
// is refused, so that the agent plays its heuristic.
TEST_F(EnetMatch, ABotFinishesABattleAgainstTheLearnedAgentOrItsHeuristic) {
    struct Case {
        const char* name;
        bool damaged;
        const char* logged;
    };
    const Case cases[] = {{"enet-agent", false, "Agent model loaded: "},
                          {"enet-agent-refused", true, "Agent model refused: "}};
    for (const Case& c : cases) {
        std::vector<std::string> sets = {"maxPlayerDetectionTimeout=1"};
        if (c.damaged) {
            const auto bad = testing_support::FreshTempDir(c.name) / "damaged.pt";
            std::ofstream(bad) << "PK not a model";
            sets.push_back("agentModel=" + bad.string());
        }
        ASSERT_NO_FATAL_FAILURE(StartServer(c.name, 2, sets));
        EXPECT_TRUE(server->WaitForOutput(c.logged, 10s)) << c.name << ":\n" << server->Stderr();
        ChildProcess& bot = StartBot("0.1");
        EXPECT_TRUE(server->WaitForOutput("and 1 agents", 30s)) << c.name << ":\n" << server->Stderr();
        EXPECT_TRUE(bot.WaitForOutput("bot result: \"Game Over\"", kMatchBound))
            << c.name << ":\n"
            << bot.Stderr() << "\nserver:\n"
            << server->Stderr();
        EXPECT_EQ(bot.Wait(10s), 0) << c.name;
        server.reset();
        bots.clear();
    }
}

}  // namespace
