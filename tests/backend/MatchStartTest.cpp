// A game server's match start against a back-end of its own process's choosing: the configuration comes
// from the back-end through the game data loader, and a back-end that is silent past oradelTimeout or
// answers something unreadable starts the match on the shipped puzzles with one warning.

#include "puzzle/PuzzleAssets.h"
#include "puzzle/PuzzleConfiguration.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include "backend/OradelPuzzleResponse.h"
#include "backend/OradelWebResponse.h"
#include "backend/PlayerData.h"
#include "backend/SecurityManager.h"

#include <engine/LogCapture.h>
#include <http/Escape.h>
#include <http/Timestamp.h>

#include "platform/http/LoopbackServer.h"
#include "support/GameHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testing_support::GameHarness;

// One scene with one puzzle that no local choice would name like this.
constexpr const char* kBackendConfiguration =
    R"({"sceneInformation":[{"sceneId":"from-the-backend","puzzles":[{"puzzlePrefabId":"puzzle_9_a",)"
    R"("puzzlePieceCount":9}]}]})";
constexpr auto kWallClockLimit = 10s;

class MatchStart : public ::testing::Test {
  protected:
    void SetUp() override {
        // The loader joins the base address (ending with "/") and a path starting with "/".
        documents.server.Get(R"(/+index\.cfm)", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            lastQuery = req.target;
            if (silent) {
                // Longer than oradelTimeout, shorter than the test.
                std::this_thread::sleep_for(2500ms);
            }
            res.set_content(body, "application/json");
        });
        // "block.puzzle": the encrypted answer with the puzzle numbers, stamped `puzzleAnswerAge` ago.
        documents.server.Post(R"(/+index\.cfm)", [this](const httplib::Request& req, httplib::Response& res) {
            posted = req.body;
            OradelPuzzleResponse answer{
                http::FormatTimestamp(std::chrono::system_clock::now() - puzzleAnswerAge), "7,x,,8"};
            OradelWebResponse envelope{SecurityManager::Encrypt(key, iv, answer.ToJson()), answer.timestamp};
            res.set_content(envelope.ToJson(), "application/json");
        });
        documents.Start();
    }
    void StartServer() {
        server = &h.Start("server", "Server",
                          {{"useTestServer", "true"},
                           {"testServerListenPort", "9000"},
                           {"serverListenAddress", "127.0.0.1"},
                           {"clientAccessKey", "client-key"},
                           {"oradelUrl", documents.Url("/")},
                           {"oradelTimeout", "1"}},
                          {"-players", "2", "-mode", "BATTLE"});
        h.Seconds(0.2);
        key = server->security->key;
        iv = server->security->iv;
    }
    LevelManager& levels() { return *server->world->Shared<LevelManager>(); }
    const Match* Listed(const std::string& matchId) {
        for (const Match& m : server->world->Shared<MatchManager>()->matches) {
            if (m.matchId == matchId)
                return &m;
        }
        return nullptr;
    }
    // Frames on the virtual clock, in step with the wall clock that HTTP runs on.
    bool Until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + kWallClockLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            h.Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        return true;
    }
    void Run(std::chrono::milliseconds wall) {
        const auto end = std::chrono::steady_clock::now() + wall;
        Until([&] { return std::chrono::steady_clock::now() > end; });
    }
    std::string StartAMatch() {
        engine::World::Scope scope(*server->world);
        levels().formedMatches.emplace_back();
        Match& match = levels().formedMatches.back();
        levels().StartMatch(match);
        return match.matchId;
    }

    testing_http::LoopbackServer documents;
    std::atomic<int> requests{0};
    std::string lastQuery;
    std::string body = kBackendConfiguration;
    std::atomic<bool> silent{false};
    std::string posted;
    std::chrono::seconds puzzleAnswerAge{0};
    std::string key, iv;
    GameHarness h;
    GameHarness::Process* server = nullptr;
};

TEST_F(MatchStart, TheBackEndsConfigurationStartsTheMatchAndCarriesThePieceLimit) {
    StartServer();
    engine::log::Capture log;
    const std::string id = StartAMatch();
    ASSERT_TRUE(Until([&] { return Listed(id) != nullptr; }));
    const Match& match = *Listed(id);
    ASSERT_TRUE(match.puzzleConfiguration);
    EXPECT_EQ(match.puzzleConfiguration->sceneInformation.at(0).sceneId, "from-the-backend");
    EXPECT_EQ(requests, 1);
    EXPECT_NE(lastQuery.find("matchId=" + id), std::string::npos);
    EXPECT_NE(lastQuery.find("&prefabLimit="), std::string::npos) << lastQuery;
    EXPECT_FALSE(log.Contains("plays the shipped puzzles"));
}

TEST_F(MatchStart, ARewardMatchAsksForThePuzzlesOfTheTokensAndPlaysTheFreshAnswersNumbers) {
    struct Case {
        std::chrono::seconds age;
        const char* query;
    };
    // Empty and non-numeric parts are skipped; a stale answer unlocks nothing and lowers the limit.
    const Case cases[] = {{0s, "&prefabLimit=25&puzzles=7,8"}, {30s, "&prefabLimit=4"}};
    StartServer();
    server->setup->enableGLYX = server->setup->allowGLYXMode = true;
    for (const Case& c : cases) {
        puzzleAnswerAge = c.age;
        requests = 0;
        const std::string id = StartAMatch();
        ASSERT_TRUE(Until([&] { return Listed(id) != nullptr; }));
        EXPECT_EQ(requests, 1);
        EXPECT_TRUE(lastQuery.ends_with(c.query)) << lastQuery;
        // The holdings are empty until the chain-data cache exists.
        const auto encreq = http::FormUrlDecode(posted.substr(posted.find("encreq=") + 7));
        const PlayerData sent = PlayerData::FromJson(SecurityManager::Decrypt(key, iv, encreq));
        EXPECT_EQ(sent.action, "block.puzzle");
        EXPECT_EQ(sent.tokens, "");
    }
}

TEST_F(MatchStart, ASilentOrUnreadableBackEndStartsTheMatchOnTheShippedPuzzlesWithOneWarning) {
    struct Case {
        const char* name;
        bool silent;
        const char* body;
    };
    const Case cases[] = {
        {"silent past oradelTimeout", true, kBackendConfiguration},
        {"not a configuration", false, "<html>maintenance</html>"},
        {"no puzzles", false, R"({"sceneInformation":[]})"},
    };
    StartServer();
    for (const Case& c : cases) {
        silent = c.silent;
        body = c.body;
        engine::log::Capture log;
        const std::string id = StartAMatch();
        ASSERT_TRUE(Until([&] { return Listed(id) != nullptr; })) << c.name;
        const Match& match = *Listed(id);
        ASSERT_TRUE(match.puzzleConfiguration) << c.name;
        ASSERT_FALSE(match.puzzleConfiguration->sceneInformation.empty()) << c.name;
        EXPECT_NE(match.puzzleConfiguration->sceneInformation[0].sceneId, "from-the-backend") << c.name;
        EXPECT_EQ(log.Count("plays the shipped puzzles"), 1u) << c.name;
        // The players' pictures are their installation's copies, not the back-end's that failed.
        for (const SceneInformation& scene : match.puzzleConfiguration->sceneInformation) {
            for (const PuzzleInformation& p : scene.puzzles)
                EXPECT_TRUE(p.textureURL.starts_with(puzzle::kShippedPictureBase))
                    << c.name << ": " << p.textureURL;
        }
        // A late answer after the fallback changes nothing and warns no more.
        if (c.silent) {
            const auto scenes = match.puzzleConfiguration->sceneInformation.size();
            Run(2s);
            EXPECT_EQ(log.Count("plays the shipped puzzles"), 1u);
            EXPECT_EQ(Listed(id)->puzzleConfiguration->sceneInformation.size(), scenes);
        }
    }
}

TEST_F(MatchStart, AnAnswerForAMatchThatIsGoneIsDropped) {
    StartServer();
    silent = true;
    engine::log::Capture log;
    std::string id;
    {
        engine::World::Scope scope(*server->world);
        id = StartAMatch();
        levels().formedMatches.clear();  // every player left while the back-end thought
    }
    Run(3s);
    EXPECT_EQ(Listed(id), nullptr);
    EXPECT_FALSE(log.Contains("plays the shipped puzzles"));
}

}  // namespace
