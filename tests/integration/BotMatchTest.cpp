// Whole matches played by bots (the local player playing by itself, as a human plays) and agents, on the
// in-memory network and the virtual clock.

#include "player/PuzzlerBot.h"
#include "puzzle/PuzzlePiece.h"
#include "puzzle/RpcSenderCheck.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"
#include "ui/CanvasActions.h"
#include "ui/MatchScreen.h"
#include "ui/Menu.h"

#include <engine/World.h>
#include <net/NetworkObject.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

#include <cstdint>
#include <map>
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

Sets ClientSets(const char* mode = "BATTLE") {
    return {{"useTestServer", "true"},
            {"testServerListenPort", kServerPort},
            {"mode", mode},
            {"clientAccessKey", kClientKey}};
}

std::string ResultOf(Process& p) {
    engine::World::Scope scope(*p.world);
    CanvasActions* canvas = ui::LocalCanvas(*p.world);
    Menu* menu = canvas ? canvas->menu() : nullptr;
    if (!menu || !menu->gameOverMenu.shown)
        return "";
    return menu->gameOverText.text + " / " + menu->gameOverDescription.text;
}

TEST(BotMatch, AQuickBotBeatsASlowOneThroughEveryLevelOfABattle) {
    GameHarness h;
    Process& server = h.Start("server", "Server", ServerSets(), {"-players", "2", "-mode", "BATTLE"});
    h.Seconds(0.2);
    Process& a = h.Start("a", "Client", ClientSets(), {}, true, kQuickReaction);
    h.Seconds(0.2);  // the first waits alone for a moment, as players arrive
    Process& b = h.Start("b", "Client", ClientSets(), {}, true, kSlowReaction);
    ASSERT_TRUE(h.Until([&] { return !ResultOf(a).empty() && !ResultOf(b).empty(); }, kMatchBound))
        << "a: " << ResultOf(a) << " b: " << ResultOf(b);
    EXPECT_EQ(ResultOf(a), "Game Over / You Win :)");
    EXPECT_EQ(ResultOf(b), "Game Over / You lose try again :( ");
    EXPECT_EQ(puzzle::Refusals(*server.world).total, 0u) << "the server refuses no honest placement";
}

// A modified client in a three-seat battle: it claims placements for pieces far from home, for pieces of
// the other boards and again for each, then floods the server with requests. The server refuses every
// claim, cuts the flood off, and the two honest bots play the match to its end.
TEST(BotMatch, AHostileClientChangesNoBoardAndIsCutOffWhileTheHonestPlayersFinish) {
    GameHarness h;
    Process& server = h.Start("server", "Server", ServerSets(), {"-players", "3", "-mode", "BATTLE"});
    h.Seconds(0.2);
    Process& a = h.Start("a", "Client", ClientSets(), {}, true, kQuickReaction);
    Process& b = h.Start("b", "Client", ClientSets(), {}, true, kSlowReaction);
    Process& hostile = h.Start("hostile", "Client", ClientSets());
    // Every piece the hostile client sees, once the level is under way and some have left their places.
    std::vector<PuzzlePiece*> seen;
    auto pieces = [&] {
        seen.clear();
        engine::World::Scope scope(*hostile.world);
        LevelManager* levels = LevelManager::SharedInstance();
        for (PooledObject* r : levels ? levels->pooledObjects().All() : std::vector<PooledObject*>{}) {
            if (r->type == PoolObjectTypes::PuzzlePiece && r->networkObject)
                seen.push_back(r->networkObject->gameObject().GetComponent<PuzzlePiece>());
        }
        return std::count_if(seen.begin(), seen.end(), [](PuzzlePiece* p) { return p->puzzlebox.Value(); });
    };
    ASSERT_TRUE(h.Until([&] { return pieces() > 0; }, 60)) << "the level starts";
    const std::uint64_t refusedBefore = puzzle::Refusals(*server.world).total;
    net::NetworkObject* root = hostile.net().LocalPlayerObject();
    ASSERT_NE(root, nullptr);
    // The hostile player's board on the server: only knock-outs by the others may change it.
    auto ownPlaced = [&] {
        engine::World::Scope scope(*server.world);
        LevelManager& levels = *LevelManager::SharedInstance();
        int n = 0;
        for (PooledObject* r : levels.pooledObjects().ByOwner(ObjectId{root->NetworkObjectId()})) {
            if (r->type == PoolObjectTypes::PuzzlePiece)
                n += r->networkObject->gameObject().GetComponent<PuzzlePiece>()->inPosition.Value();
        }
        return n;
    };
    const int placedBefore = ownPlaced();
    {
        engine::World::Scope scope(*hostile.world);
        for (int repeat = 0; repeat < 2; ++repeat) {
            for (PuzzlePiece* p : seen) {
                p->SetPuzzlePieceInPositionServerRpc.Send(true);
                p->UpdateServerPuzzlePieceServerRpc.Send(root->NetworkObjectId(), p->puzzlePrefabId.Value());
            }
        }
    }
    h.Seconds(1);
    EXPECT_GE(puzzle::Refusals(*server.world).total - refusedBefore, 2 * seen.size())
        << "every claim is refused, with a line each";
    EXPECT_LE(ownPlaced(), placedBefore) << "none of the hostile player's own pieces went in";

    {
        engine::World::Scope scope(*hostile.world);
        for (int i = 0; i < 5000 && hostile.net().IsConnectedClient(); ++i)
            seen.front()->AnnounceSpawnedServerRpc.Send(seen.front()->NetworkObjectId());
    }
    ASSERT_TRUE(h.Until([&] { return !hostile.net().IsConnectedClient(); }, 5)) << "the flood is cut off";
    EXPECT_EQ(server.net().Stats().clientsOverBudget, 1u);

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

// Watches, frame by frame, the pieces of a client's own board as the client sees them: how many its
// player put back after they had left their places, and how many left again after that (pops).
class BoardWatch {
  public:
    explicit BoardWatch(Process& p) : p_(p) {}
    void Look() {
        engine::World::Scope scope(*p_.world);
        LevelManager* levels = LevelManager::SharedInstance();
        net::NetworkObject* local = p_.net().LocalPlayerObject();
        if (!levels || !local)
            return;
        for (PooledObject* r : levels->pooledObjects().All()) {
            if (r->type != PoolObjectTypes::PuzzlePiece || r->ownerId != ObjectId{local->NetworkObjectId()} ||
                !r->networkObject)
                continue;
            const bool in = r->networkObject->gameObject().GetComponent<PuzzlePiece>()->inPosition.Value();
            Seen& seen = pieces_[r->networkObject->NetworkObjectId()];
            if (seen.wasOut && !seen.in && in)
                ++placed;
            if (seen.wasOut && seen.in && !in)
                ++pops;
            seen.wasOut = seen.wasOut || !in;
            seen.in = in;
        }
    }
    int placed = 0;
    int pops = 0;

  private:
    struct Seen {
        bool in = true;
        bool wasOut = false;
    };
    Process& p_;
    std::map<std::uint64_t, Seen> pieces_;
};

// On a game server the popper takes placed pieces out of the remote players' boards; their clients knock
// them out and deal them again, so that the players can finish every level: alone in a timed match, and a
// quick player against a slow one in a timed battle. A quick player outpaces the popper, so the players
// stop for a while once the winner has placed a few pieces, and the popper takes pieces out meanwhile.
TEST(BotMatch, RemotePlayersFinishTimedMatchesWhileThePopperTakesTheirPiecesOut) {
    constexpr int kPlacedBeforePause = 2;
    constexpr double kPause = 30;  // seconds: several of the popper's waits after two placements
    struct Case {
        const char* mode;
        std::vector<float> reactions;  // one bot each, the first the winner
    };
    for (const Case& c :
         {Case{"TIMED", {kQuickReaction}}, Case{"BATTLE_TIMED", {kQuickReaction, kSlowReaction}}}) {
        GameHarness h;
        Process& server = h.Start("server", "Server", ServerSets(),
                                  {"-players", std::to_string(c.reactions.size()), "-mode", c.mode});
        h.Seconds(0.2);
        std::vector<Process*> bots;
        for (float reaction : c.reactions) {
            bots.push_back(&h.Start("bot" + std::to_string(bots.size()), "Client", ClientSets(c.mode), {},
                                    true, reaction));
            h.Seconds(0.2);
        }
        BoardWatch winner(*bots[0]);
        auto pause = [&](bool paused) {
            for (Process* bot : bots)
                bot->world->FindObjectOfType<PuzzlerBot>()->SetEnabled(!paused);
        };
        double pausedFor = -1;  // not yet
        auto finished = [&] {
            winner.Look();
            if (pausedFor < 0 && winner.placed >= kPlacedBeforePause) {
                pause(true);
                pausedFor = 0;
            } else if (pausedFor >= 0 && pausedFor < kPause) {
                pausedFor += testing_support::kGameFrame;
                if (pausedFor >= kPause)
                    pause(false);
            }
            for (Process* bot : bots)
                if (ResultOf(*bot).empty())
                    return false;
            return true;
        };
        ASSERT_TRUE(h.Until(finished, kMatchBound)) << c.mode << ": pops " << winner.pops;
        EXPECT_GT(winner.pops, 0) << c.mode << ": the popper took the paused winner's pieces out";
        EXPECT_EQ(ResultOf(*bots[0]), "Game Over / You Win :)") << c.mode;
        for (size_t i = 1; i < bots.size(); ++i)
            EXPECT_EQ(ResultOf(*bots[i]), "Game Over / You lose try again :( ") << c.mode;
        EXPECT_EQ(puzzle::Refusals(*server.world).total, 0u) << c.mode;
    }
}

}  // namespace
