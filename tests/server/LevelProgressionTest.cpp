// Level progression and results across whole processes: a match plays the puzzles of its scene one after
// the other, the first complete board ends each level for everyone, and after the last puzzle every
// player's client opens the game-over menu with the texts of its result.

#include "backend/Oradel.h"
#include "core/GameManager.h"

#include "MatchFlowRig.h"

#include <engine/LogCapture.h>

namespace {

using namespace match_flow;

// After the level ends: seconds until the next level's boards are spawned.
constexpr double kNextBoardDelay = 0.5;
// Time advances in whole frames, so an event can be seen slightly later than its exact moment. Two
// frames cover that rounding.
constexpr double kFrameSlack = 2 * testing_support::kGameFrame;

// Two players and an agent play three levels. In each round the scores are set, one board is
// completed, the old boards must vanish, and the next ones must follow after the pause. The last
// round leaves the loop early, as no further board comes.
TEST_F(MatchFlow, AMatchPlaysItsThreePuzzlesThenAnnouncesWinnerAndLosers) {
    StartServer(3, 3);
    Connect(2);
    Process &a = *clients[0], &b = *clients[1];
    h().Seconds(kMatchWait + 0.5);  // the third seat takes an agent
    const std::string id = StartOnlyMatch();
    ASSERT_FALSE(id.empty());
    // Level scores per seat (a, b, agent) and level: b leads after the three levels.
    const std::vector<std::vector<std::int32_t>> levelScores = {{100, 50, 0}, {0, 200, 10}, {40, 0, 20}};

    for (int level = 0; level < 3; ++level) {
        ASSERT_TRUE(LevelActivated(id, 3)) << "level " << level;
        Match& match = *monitor().GetMatch(id);
        EXPECT_EQ(match.currentPuzzleIndex, level);
        ASSERT_EQ(match.puzzle.size(), 3u);
        // The scores must be in place before the board is completed, because the end of the level
        // adds them to the totals.
        SetLevelScores(id, levelScores[level]);
        // A different board is completed in each level, indexes 0, 1 and 2. Who finishes first
        // ends the level but does not decide the winner.
        CompleteBoard(*Boards(id)[level % 3]);
        std::vector<Puzzle*> old = Boards(id);
        ASSERT_TRUE(h().Until([&] { return Boards(id).empty(); }, kMonitorWait + kFrameSlack))
            << "the monitor sees the complete level within its poll";
        if (level == 2)
            break;
        // The pause is measured by stepping single frames. The limit of twice the pause keeps a
        // missing board from hanging the loop; the time waited is then about 1 second and fails
        // the comparison with 0.5.
        double waited = 0;
        while (Boards(id).empty() && waited < 2 * kNextBoardDelay) {
            h().Frame();
            waited += testing_support::kGameFrame;
        }
        EXPECT_NEAR(waited, kNextBoardDelay, kFrameSlack) << "the next board follows after the pause";
        EXPECT_EQ(Boards(id).size(), 3u);
        const Scoreboard& scores = *ScoreboardOf(id);
        for (size_t seat = 0; seat < 3; ++seat) {
            // The total is the sum of the levels played so far. For b it is 50 after the first
            // level and 50 + 200 = 250 after the second, while the score of the running level is
            // back at 0.
            std::int32_t total = 0;
            for (int l = 0; l <= level; ++l)
                total += levelScores[l][seat];
            EXPECT_EQ(scores.scores[seat].totalScore, total) << "seat " << seat << " level " << level;
            EXPECT_EQ(scores.scores[seat].score, 0) << "the next level starts from nothing";
        }
        {
            engine::World::Scope scope(*a.world);
            // The new boards may still be on their way to the client, so fewer than three are
            // accepted. More than three would mean that old and new records exist side by side.
            EXPECT_TRUE(
                LevelManager::SharedInstance()->GetPooledObjects(PoolObjectTypes::Puzzle, id).size() <= 3u)
                << "the client dropped the old level's records";
        }
    }

    ASSERT_TRUE(h().Until([&] { return MenuOf(a).gameOverMenu.shown && MenuOf(b).gameOverMenu.shown; }, 2));
    EXPECT_EQ(MenuOf(a).gameOverText.text, "Game Over");
    // The totals are 100 + 0 + 40 = 140 for a, 50 + 200 + 0 = 250 for b and 0 + 10 + 20 = 30 for
    // the agent. Both players get the same title, and the description alone tells winner from
    // loser.
    EXPECT_EQ(MenuOf(a).gameOverDescription.text, "You lose try again :( ");
    EXPECT_EQ(MenuOf(b).gameOverText.text, "Game Over");
    EXPECT_EQ(MenuOf(b).gameOverDescription.text, "You Win :)");
    EXPECT_EQ(b.setup->gameState, Korvel::GameManager::GameStates::Terminated);
    EXPECT_EQ(monitor().GetMatch(id), nullptr) << "the match is over";
    EXPECT_EQ(ScoreboardOf(id), nullptr);
    EXPECT_TRUE(levels().GetPooledObjects(PoolObjectTypes::Agent, id).empty()) << "its agent is gone";
    EXPECT_TRUE(levels().GetPooledObjects(PoolObjectTypes::PuzzlePiece, id).empty());
    EXPECT_TRUE(a.net().IsConnectedClient()) << "players stay until their clients leave";
}

TEST_F(MatchFlow, TheResultTextsFollowTheScoresScoringAndRewardMode) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> scores;  // seats a, b and, with a third, an agent
        bool scoring;
        bool reward;
        std::string addressOfA;
        std::string a, b;  // the game-over descriptions
        size_t payments;
    };
    // 42 characters built by repetition. The same string goes in as the player's address and is
    // expected back in the payment request.
    const std::string wallet = "0x" + std::string(40, 'a');
    const Case cases[] = {
        {"equal totals: the first entry wins",
         {70, 70},
         true,
         false,
         "",
         "You Win :)",
         "You lose try again :( ",
         0},
        {"scoring off: plain game over", {10, 90}, false, false, "", "", "", 0},
        {"an agent with the highest total: every player loses",
         {10, 20, 90},
         true,
         false,
         "",
         "You lose try again :( ",
         "You lose try again :( ",
         0},
        {"reward mode, winner not signed in: the hint and no payment",
         {90, 10},
         true,
         true,
         "",
         "You Win 1 GLYX :)\nSign in to start earning rewards!",
         "You Won 0 GLYX :( ",
         0},
        {"reward mode, signed-in winner: paid",
         {90, 10},
         true,
         true,
         wallet,
         "You Win 1 GLYX :)",
         "You Won 0 GLYX :( ",
         1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Reset();  // each case plays on its own processes
        // The number of scores sets the number of seats. Two scores mean two players with agents
        // switched off; three mean that the match must wait for an agent to take the last seat.
        const auto seats = static_cast<int>(k.scores.size());
        const bool agent = seats > 2;
        StartServer(seats, 1, agent ? Sets{} : Sets{{"useAgents", "false"}});
        Connect(2, {{"address", k.addressOfA}});
        if (agent)
            h().Seconds(kMatchWait + 0.5);
        Process &a = *clients[0], &b = *clients[1];
        for (Process* c : clients) {
            // Both reward flags follow the case on the clients. Scoring is set on the clients and
            // on the server, all before the match starts.
            c->setup->enableGLYX = c->setup->allowGLYXMode = k.reward;
            c->setup->enabledScoring = k.scoring;
        }
        server->setup->enabledScoring = k.scoring;
        const std::string id = StartOnlyMatch();
        ASSERT_TRUE(LevelActivated(id, seats));
        SetLevelScores(id, k.scores);
        // Board 1 is completed in all cases, whoever has the higher score. With 70 to 70 the first
        // entry still wins, so the result does not come from the completed board.
        CompleteBoard(*Boards(id)[1]);
        ASSERT_TRUE(h().Until([&] { return MenuOf(a).gameOverMenu.shown && MenuOf(b).gameOverMenu.shown; },
                              kMonitorWait + 2));
        EXPECT_EQ(MenuOf(a).gameOverText.text, "Game Over");
        EXPECT_EQ(MenuOf(a).gameOverDescription.text, k.a);
        EXPECT_EQ(MenuOf(b).gameOverDescription.text, k.b);
        // The payment requests are read with the server's world current, since it is the server
        // that asks for the payment.
        engine::World::Scope scope(*server->world);
        const auto& paid = Oradel::rewardRequests();
        // This has to stop the test on a mismatch, because the lines below index the first
        // payment.
        ASSERT_EQ(paid.size(), k.payments);
        if (k.payments) {
            EXPECT_EQ(paid[0].address, wallet);
            EXPECT_EQ(paid[0].prize, "1000000000000000000");
        }
    }
}

TEST_F(MatchFlow, ExitGameEndsTheMatchWithThePlainGameOverForEveryone) {
    StartServer(2, 2, {{"useAgents", "false"}});
    Connect(2);
    Process &a = *clients[0], &b = *clients[1];
    const std::string id = StartOnlyMatch();
    ASSERT_TRUE(LevelActivated(id, 2));
    {
        engine::World::Scope scope(*server->world);
        // ExitGame is a routine, so it is handed to the server's scheduler and runs as the harness
        // advances time. No board was completed, hence the empty descriptions with neither winner
        // nor loser.
        levels().StartRoutine(levels().ExitGame(id));
    }
    ASSERT_TRUE(h().Until([&] { return MenuOf(a).gameOverMenu.shown && MenuOf(b).gameOverMenu.shown; }, 1));
    EXPECT_EQ(MenuOf(a).gameOverText.text, "Game Over");
    EXPECT_EQ(MenuOf(a).gameOverDescription.text, "");
    EXPECT_EQ(MenuOf(b).gameOverDescription.text, "");
    EXPECT_EQ(monitor().GetMatch(id), nullptr);
    EXPECT_TRUE(levels().pooledObjects().InMatch(id).empty())
        << "boards and pieces gone, player records dropped";
    EXPECT_NE(a.net().LocalPlayerObject(), nullptr) << "the player roots stay";
}

TEST_F(MatchFlow, APlayerLeavesTheGameTenSecondsAfterTheGameOverMenuOpens) {
    StartServer(2, 1, {{"useAgents", "false"}});
    Connect(2);
    Process& a = *clients[0];
    const std::string id = StartOnlyMatch();
    ASSERT_TRUE(LevelActivated(id, 2));
    CompleteBoard(*Boards(id)[0]);
    ASSERT_TRUE(h().Until([&] { return MenuOf(a).gameOverMenu.shown; }, kMonitorWait + 2));
    // The player must still be connected one second before the limit and gone within three seconds
    // after this check. With a limit of 10 seconds that is between 9 and 12 seconds after the menu
    // opened.
    h().Seconds(LevelManager::kGameOverLeaveSeconds - 1);
    EXPECT_TRUE(a.net().IsConnectedClient()) << "the menu stays a while";
    // The canvas's exit fades out and shuts the connection down.
    EXPECT_TRUE(h().Until([&] { return !a.net().IsConnectedClient(); }, 3));
}

}  // namespace

namespace {

using match_flow::kMonitorWait;
using testing_support::GameHarness;

// One process is both server and client here, so a single world scope serves the whole test and
// matches, boards and menu are all read from it.
TEST(LocalHostProgression, ASoloMatchOnALocalHostEndsInItsOwnGameOverMenu) {
    GameHarness h;
    GameHarness::Process& host = h.Start("host", "Host",
                                         {{"useTestServer", "true"},
                                          {"mode", "NORMAL"},
                                          {"playersPerMatch", "ONE_PLAYER"},
                                          {"useAgents", "false"}});
    ASSERT_TRUE(h.Until([&] { return host.scene() == "Host"; }, 2));
    engine::World::Scope scope(*host.world);
    MatchManager& matches = *MatchManager::SharedInstance();
    ASSERT_TRUE(h.Until([&] { return matches.matches.size() == 1; }, 10))
        << "the host seats its player alone and starts the match";
    const std::string id = matches.matches.front().matchId;
    LevelManager& levels = *LevelManager::SharedInstance();
    Puzzle* board = nullptr;
    ASSERT_TRUE(h.Until(
        [&] {
            for (PooledObject* r : levels.GetPooledObjects(PoolObjectTypes::Puzzle, id)) {
                auto* b = r->networkObject->gameObject().GetComponent<Puzzle>();
                // An active board counts as ready once at least one of its pieces has its
                // puzzlebox value set. Until then the wait goes on.
                if (b->isActivated.Value() &&
                    std::any_of(b->puzzle.begin(), b->puzzle.end(),
                                [](PuzzlePiece* p) { return p->puzzlebox.Value(); }))
                    board = b;
            }
            return board != nullptr;
        },
        5));
    // Every puzzle of the host's scene, one after the other.
    while (matches.GetMatch(id)) {
        for (PuzzlePiece* p : board->puzzle) {
            // Pieces already in position are skipped, so the board is completed by placing just
            // the missing ones.
            if (!p->inPosition.Value())
                p->SetPuzzlePieceInPosition(true);
        }
        // Cleared so that the wait below can tell a new board from the old one. With the old
        // pointer left in place the wait would end at once.
        board = nullptr;
        h.Until(
            [&] {
                // The wait has two good endings: the match is gone after its last puzzle, or a new
                // board is ready. Its result is not used, and the assertion after it tells a
                // timeout from both.
                if (!matches.GetMatch(id))
                    return true;
                for (PooledObject* r : levels.GetPooledObjects(PoolObjectTypes::Puzzle, id)) {
                    auto* b = r->networkObject->gameObject().GetComponent<Puzzle>();
                    // The board just completed can stay listed until the monitor ends the level.
                    // Leaving out complete boards keeps the loop from picking it again.
                    if (b->isActivated.Value() && !b->allPiecesInPosition.Value() &&
                        std::any_of(b->puzzle.begin(), b->puzzle.end(),
                                    [](PuzzlePiece* p) { return p->puzzlebox.Value(); }))
                        board = b;
                }
                return board != nullptr;
            },
            kMonitorWait + 6);
        // This also protects the next round, which goes through the pieces of the board and needs
        // a pointer that is not null.
        ASSERT_TRUE(board || !matches.GetMatch(id)) << "the next level of the solo match starts";
    }
    Menu& menu = match_flow::MenuOf(host);
    ASSERT_TRUE(h.Until([&] { return menu.gameOverMenu.shown; }, 1));
    EXPECT_EQ(menu.gameOverText.text, "Game Over");
    EXPECT_EQ(menu.gameOverDescription.text, "You Win :)") << "alone, the host's player has the best total";
    EXPECT_TRUE(levels.pooledObjects().InMatch(id).empty());
}

}  // namespace
