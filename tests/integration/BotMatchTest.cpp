// Whole matches played by bots (the local player playing by itself, as a human plays) and agents, on the
// in-memory network and the virtual clock.

#include "server/LevelManager.h"
#include "server/MatchManager.h"
#include "ui/CanvasActions.h"
#include "ui/Menu.h"

#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

#include <string>
#include <vector>

namespace {

using testing_support::GameHarness;
using Process = GameHarness::Process;
using Sets = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kClientKey = "bot-match-key";
constexpr const char* kServerPort = "9300";
// In a battle every placement knocks the piece out of the opponent's board, so two equal players pull
// one level to and fro for long; a quick player against a slow one wins each level in a minute or so.
constexpr float kQuickReaction = 0.1f;
constexpr float kSlowReaction = 2.0f;
constexpr double kMatchBound = 600;

Sets ServerSets() {
    return {{"useTestServer", "true"},
            {"testServerListenPort", kServerPort},
            {"serverListenAddress", "127.0.0.1"},
            {"clientAccessKey", kClientKey}};
}

Sets ClientSets() {
    return {{"useTestServer", "true"},
            {"testServerListenPort", kServerPort},
            {"mode", "BATTLE"},
            {"clientAccessKey", kClientKey}};
}

std::string ResultOf(Process& p) {
    engine::World::Scope scope(*p.world);
    LevelManager* levels = LevelManager::SharedInstance();
    CanvasActions* canvas = levels ? levels->canvasActions() : nullptr;
    Menu* menu = canvas ? canvas->menu() : nullptr;
    if (!menu || !menu->gameOverMenu.shown)
        return "";
    return menu->gameOverText.text + " / " + menu->gameOverDescription.text;
}

TEST(BotMatch, AQuickBotBeatsASlowOneThroughEveryLevelOfABattle) {
    GameHarness h;
    h.Start("server", "Server", ServerSets(), {"-players", "2", "-mode", "BATTLE"});
    h.Seconds(0.2);
    Process& a = h.Start("a", "Client", ClientSets(), {}, true, kQuickReaction);
    h.Seconds(0.2);  // the first waits alone for a moment, as players arrive
    Process& b = h.Start("b", "Client", ClientSets(), {}, true, kSlowReaction);
    ASSERT_TRUE(h.Until([&] { return !ResultOf(a).empty() && !ResultOf(b).empty(); }, kMatchBound))
        << "a: " << ResultOf(a) << " b: " << ResultOf(b);
    EXPECT_EQ(ResultOf(a), "Game Over / You Win :)");
    EXPECT_EQ(ResultOf(b), "Game Over / You lose try again :( ");
}

// A solo match on a local host, played by the host's own player; in the timed mode the popper takes
// placed pieces out again while the bot plays.
TEST(BotMatch, ASoloMatchOnALocalHostEndsInTheHostsOwnGameOverMenu) {
    for (const char* mode : {"NORMAL", "TIMED"}) {
        GameHarness h;
        Process& host = h.Start("host", "Host",
                                {{"useTestServer", "true"},
                                 {"mode", mode},
                                 {"playersPerMatch", "ONE_PLAYER"},
                                 {"useAgents", "false"}},
                                {}, true, kQuickReaction);
        ASSERT_TRUE(h.Until([&] { return !ResultOf(host).empty(); }, kMatchBound)) << mode;
        EXPECT_EQ(ResultOf(host), "Game Over / You Win :)") << mode;
    }
}

}  // namespace
