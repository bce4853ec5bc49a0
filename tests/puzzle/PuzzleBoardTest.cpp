/*
 * Checks the rules of play of puzzle boards on a server World without clients: which pieces come
 * out, when a held piece snaps in, how far it can be dragged, popping, battles, completion and
 * scoring. Played sets up a match with its seats and boards, and most tests then call the pieces
 * and boards directly. The server's World scope must be current before a Played or MatchRig is
 * made. Time passes only through the harness's Frame and Seconds.
 */
#include "BoardRig.h"

#include "puzzle/Text3D.h"

#include <gtest/gtest.h>

using namespace puzzle_test;

namespace {

class ServerBoards : public ::testing::Test {
  protected:
    testing_support::NetHarness h{0, SetUpWorld};
    void SetUp() override { ASSERT_TRUE(h.StartServer()); }
    engine::World& server() { return h.server(); }
};

TEST_F(ServerBoards, FillRuleChoosesTheFirstPiecesByCountAndMode) {
    struct Case {
        const char* puzzle;
        Mode mode;
        float fill;
        int movable;
    };
    // In NORMAL and TIMED the fill is in tenths of the pieces, with halves rounded up: 25 pieces
    // at fill 5 give 12.5, so 13, and 9 give 4.5, so 5. The jigsaw modes take every piece whatever
    // the fill, even 0.
    const Case cases[] = {
        {"puzzle_48_a", Mode::NORMAL, 5, 24},
        {"puzzle_25_a", Mode::NORMAL, 5, 13},
        {"puzzle_16_a", Mode::NORMAL, 5, 8},
        {"puzzle_12_a", Mode::NORMAL, 5, 6},
        {"puzzle_9_a", Mode::NORMAL, 5, 5},
        {"puzzle_9_a", Mode::TIMED, 5, 5},
        {"puzzle_12_a", Mode::NORMAL, 10, 12},
        {"puzzle_12_a", Mode::NORMAL, 0, 0},
        {"puzzle_12_a", Mode::JIGSAW, 0, 12},
        {"puzzle_16_a", Mode::BATTLE_JIGSAW, 5, 16},
        // Modes outside both groups make every piece of the owner movable once one is chosen.
        {"puzzle_12_a", Mode::BATTLE, 5, 12},
    };
    for (const Case& c : cases) {
        engine::World::Scope scope(server());
        MatchRig rig(server(), c.mode);
        rig.Seat();
        rig.SpawnBoards(OnePuzzle(c.puzzle, c.fill));
        Puzzle& b = *rig.owners()[0]->board;
        const int n = static_cast<int>(b.puzzle.size());
        EXPECT_EQ(CountMovable(b), c.movable) << c.puzzle << " fill " << c.fill << " mode " << int(c.mode);
        // The movable ones are the first in creation order.
        if (c.mode == Mode::NORMAL) {
            // Fixes which pieces are chosen and not just how many, so a random choice with the
            // right count would fail.
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(b.puzzle[i]->movable.Value(), i < c.movable) << c.puzzle << " piece " << i;
            }
        }
        EXPECT_EQ(rig.match().puzzlePieces.size(), static_cast<size_t>(n))
            << "every piece is recorded at set-up";
    }
}

TEST_F(ServerBoards, FirstPuzzleFillAppliesToEveryPuzzleOfTheMatch) {
    engine::World::Scope scope(server());
    MatchRig rig(server(), Mode::NORMAL);
    rig.Seat();
    // The two fills are opposites, 0 and 10, so any use of the second would make pieces movable.
    PuzzleConfiguration c = OnePuzzle("puzzle_12_a", 0);
    PuzzleInformation second = c.sceneInformation[0].puzzles[0];
    second.fillPercentage = 10;
    c.sceneInformation[0].puzzles.push_back(second);
    rig.SpawnBoards(c);
    // The board plays the first puzzle here, but the second puzzle's fill would not count either.
    EXPECT_EQ(CountMovable(*rig.owners()[0]->board), 0);
}

// One match with its boards already spawned; board is that of the first seat. The boards are not
// active until Activate is called.
struct Played {
    testing_support::NetHarness& h;
    MatchRig rig;
    Puzzle* board;
    Played(testing_support::NetHarness& harness, Mode mode, int seats = 1, const char* id = "puzzle_12_a")
        : h(harness), rig(harness.server(), mode) {
        for (int i = 0; i < seats; ++i)
            rig.Seat();
        rig.SpawnBoards(OnePuzzle(id));
        board = rig.owners()[0]->board;
    }
    // Takes the movable pieces out of the board at once: the snap test reads their state with no
    // frame in between.
    void Activate() {
        for (auto& o : rig.owners())
            o->board->isActivated = true;
    }
    // Null if no piece is movable. Tests dereference the result unchecked, which holds for the
    // default board, where fill 5 makes 6 of 12 pieces movable.
    PuzzlePiece* FirstMovable() {
        for (PuzzlePiece* p : board->puzzle)
            if (p->movable.Value())
                return p;
        return nullptr;
    }
    // After Activate this finds a piece that stayed in the board. Before it, movable pieces may
    // not have left yet either, so the call belongs after it.
    PuzzlePiece* FirstFixed() {
        for (PuzzlePiece* p : board->puzzle)
            if (!p->puzzlebox.Value())
                return p;
        return nullptr;
    }
};

TEST_F(ServerBoards, HeldPieceSnapsWithinHalfAUnitInTheBoardPlane) {
    engine::World::Scope scope(server());
    Played play(h, Mode::NORMAL);
    h.Frame();
    play.Activate();
    struct Case {
        float dx, dz;
        Korvel::GameManager::TrainingMode training;
        bool snaps;
    };
    using TM = Korvel::GameManager::TrainingMode;
    // The limit is 0.5 in normal play and 0.05 in puzzle training. The case with dz 7 still snaps,
    // as depth away from the board does not count.
    const Case cases[] = {
        {0.49f, 0, TM::DISABLED, true}, {0.51f, 0, TM::DISABLED, false}, {0.49f, 7, TM::DISABLED, true},
        {0.049f, 0, TM::PUZZLE, true},  {0.06f, 0, TM::PUZZLE, false},
    };
    std::vector<PuzzlePiece*> out;
    for (PuzzlePiece* p : play.board->puzzle)
        if (p->movable.Value())
            out.push_back(p);
    // Each case uses up a piece of its own, since a snapped piece is in position and no longer
    // fits the checks at the top of the loop. Five cases need five of the six movable pieces.
    ASSERT_GE(out.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        PuzzlePiece& p = *out[i];
        ASSERT_TRUE(p.puzzlebox.Value());
        ASSERT_FALSE(p.inPosition.Value());
        p.trainingMode = cases[i].training;
        const engine::Vector3 home = p.startingPosition.Value();
        p.transform().SetLocalPosition(home + engine::Vector3{cases[i].dx, 0, cases[i].dz});
        EXPECT_EQ(p.CheckDistance(play.rig.owners()[0]->ownerId), cases[i].snaps) << i;
        EXPECT_EQ(p.inPosition.Value(), cases[i].snaps) << i;
        if (cases[i].snaps) {
            // A snap puts the piece exactly home and does not leave it at the offset where it was
            // let go.
            EXPECT_EQ(p.transform().localPosition(), home);
        }
    }
    PuzzlePiece* never = play.FirstFixed();
    ASSERT_NE(never, nullptr);
    // Placed exactly at home, so distance cannot be the reason for the refusal.
    never->transform().SetLocalPosition(never->startingPosition.Value());
    EXPECT_FALSE(never->CheckDistance(play.rig.owners()[0]->ownerId))
        << "a piece that never left never snaps";
}

TEST_F(ServerBoards, MoveStopsAtTheScaledBoundaryAndSaysSo) {
    engine::World::Scope scope(server());
    Played play(h, Mode::NORMAL);
    PuzzlePiece& p = *play.FirstMovable();
    const PuzzleBoundaries bounds = play.board->puzzScriptable()->puzzle.boundaries;
    const engine::Vector3 s = p.puzzleScale.Value();
    // Far past the limits on both axes, so the stored move has to be cut to the board's boundary
    // times the piece's scale, to the maximum in x and the minimum in y.
    p.HandleMove(engine::Vector3{1000, -1000, 0});
    EXPECT_FLOAT_EQ(p.m_move.x, bounds.maxX * s.x);
    EXPECT_FLOAT_EQ(p.m_move.y, bounds.minY * s.y);
    // Sets by hand the state of a piece that a player is holding.
    p.currentlySelectedPuzzlePiece = p.pieceEnabled = true;
    // Starts on the right edge, so any further move to the right has to be stopped.
    p.transform().SetLocalPosition({bounds.maxX * s.x, 0, 0});
    p.HandleMove(engine::Vector2{1, 0});
    p.FixedUpdate();
    EXPECT_EQ(p.m_move, engine::Vector3::zero()) << "the drag input is used up by the step";
    EXPECT_TRUE(p.boundaryHit);
    EXPECT_LE(p.transform().localPosition().x, bounds.maxX * s.x + 1e-4f);
}

TEST_F(ServerBoards, APieceHoldsItsBoardAndOwnerOnlyUntilTheBoardsOrTheRegistryChange) {
    engine::World::Scope scope(server());
    Played play(h, Mode::NORMAL);
    PuzzlePiece& p = *play.FirstMovable();
    MatchContext& levels = play.rig.levels();
    // Makes the piece look up its board before the board leaves; otherwise there would be no
    // earlier answer that could go stale.
    ASSERT_EQ(p.board(), play.board);
    PooledObject* owner = p.FindOwnerRecord();
    ASSERT_NE(owner, nullptr);
    levels.UnregisterBoard(*play.board);
    EXPECT_EQ(p.board(), nullptr) << "a board that left is not held on to";
    levels.RegisterBoard(*play.board);
    EXPECT_EQ(p.board(), play.board);
    // The owner pointer must not be used after this call, which removes its record.
    levels.RemovePooledObject(owner);
    EXPECT_EQ(p.FindOwnerRecord(), nullptr) << "a removed record is not held on to";
    EXPECT_EQ(p.ownerPooledObject, nullptr);
}

TEST_F(ServerBoards, PopperWaitShortensPerPlacementAndLengthensPerPop) {
    engine::World::Scope scope(server());
    Played play(h, Mode::TIMED);
    Puzzle& b = *play.board;
    b.popperSpeed = 4;
    b.popperSpeedIncrement = 0.15f;
    b.popperSpeedMin = 0.5f;
    b.popperSpeedMax = 12;
    std::vector<float> waits;
    // The expected waits fall by 0.25 a placement with these settings, 4 to 3.75 to 3.5. At that
    // step 14 placements reach the minimum of 0.5, and the last two check that it holds.
    for (int i = 0; i < 16; ++i) {
        b.HandlePopperSpeed(PuzzlePiecePointType::ADD);
        waits.push_back(b.popperSpeed);
    }
    EXPECT_FLOAT_EQ(waits[0], 3.75f);
    EXPECT_FLOAT_EQ(waits[1], 3.5f);
    EXPECT_FLOAT_EQ(waits.back(), 0.5f);
    b.HandlePopperSpeed(PuzzlePiecePointType::REMOVE);
    EXPECT_FLOAT_EQ(b.popperSpeed, 0.75f);
    // From 0.75, sixty steps of 0.25 would give 15.75, so the wait has to stop at the maximum of
    // 12.
    for (int i = 0; i < 60; ++i)
        b.HandlePopperSpeed(PuzzlePiecePointType::REMOVE);
    EXPECT_FLOAT_EQ(b.popperSpeed, 12);
    EXPECT_EQ(b.popperTaskCount(), 1u) << "a change restarts one popper";
}

TEST_F(ServerBoards, TimedPopperPopsPlacedPiecesAndOtherModesNever) {
    for (Mode mode : {Mode::TIMED, Mode::NORMAL, Mode::BATTLE}) {
        engine::World::Scope scope(server());
        Played play(h, mode);
        h.Frame();
        play.Activate();
        PuzzlePiece& p = *play.FirstMovable();
        p.transform().SetLocalPosition(p.startingPosition.Value());
        // Puts one piece back by a regular snap, so that a placed piece is there besides those
        // that never left.
        ASSERT_TRUE(p.CheckDistance(play.rig.owners()[0]->ownerId));
        auto placed = [&] {
            int n = 0;
            for (PuzzlePiece* q : play.board->puzzle)
                n += q->inPosition.Value();
            return n;
        };
        const int before = placed();
        // Half a second beyond one wait leaves room for a single pop; a second one would need
        // another full wait.
        h.Seconds(play.board->popperSpeed + 0.5);
        if (mode == Mode::TIMED)
            EXPECT_EQ(placed(), before - 1) << "one pop per wait";
        else
            EXPECT_EQ(placed(), before) << int(mode);
        // The server World outlives this Played, so the board is disabled before the next mode
        // sets up its own.
        play.board->DisablePuzzle();
    }
}

TEST_F(ServerBoards, BattlePlacementKnocksTheSamePieceOutOfEachOpponent) {
    for (Mode mode : {Mode::BATTLE, Mode::BATTLE_JIGSAW}) {
        engine::World::Scope scope(server());
        Played play(h, mode, 3);
        auto& owners = play.rig.owners();
        PuzzlePiece& placed = *owners[0]->board->puzzle[2];
        // Runs the server's side of a placement directly. The boards were never activated, so all
        // pieces are still in position and any that is out afterwards was knocked out by this
        // call.
        placed.UpdateServerPuzzlePiece(owners[0]->ownerId, owners[0]->board->puzzlePrefabId.Value());
        for (size_t i = 1; i < owners.size(); ++i) {
            Puzzle& b = *owners[i]->board;
            for (PuzzlePiece* q : b.puzzle) {
                // Pieces of different boards are matched by prefab id, as each board has its own
                // objects.
                const bool same = q->prefabId.Value() == placed.prefabId.Value();
                // False only for the matching piece in BATTLE; in BATTLE_JIGSAW the opponents keep
                // all their pieces.
                EXPECT_EQ(q->inPosition.Value(), !(same && mode == Mode::BATTLE))
                    << "mode " << int(mode) << " board " << i << " " << q->prefabId.Value().str();
            }
        }
        for (PuzzlePiece* q : owners[0]->board->puzzle)
            EXPECT_TRUE(q->inPosition.Value());
    }
}

TEST_F(ServerBoards, CompletingOneBoardCompletesItsMatchOnly) {
    engine::World::Scope scope(server());
    // Two matches on the same World, so completion has to go by match and not by all the boards
    // present.
    Played first(h, Mode::NORMAL, 2);
    Played other(h, Mode::NORMAL, 2);
    PuzzlePiece& p = *first.board->puzzle[0];
    p.Explode(PuzzlePiece::kPopForce);
    // One piece out of place is enough to keep the board incomplete.
    EXPECT_FALSE(first.board->allPiecesInPosition.Value());
    // Only the never-moved pieces and this one: every other piece of the board stays in place.
    for (PuzzlePiece* q : first.board->puzzle)
        if (q != &p && !q->inPosition.Value())
            q->SetPuzzlePieceInPosition(true);
    p.SetPuzzlePieceInPosition(true);
    // Both seats' boards count as complete, though only the first one had a piece put back.
    for (auto& o : first.rig.owners())
        EXPECT_TRUE(o->board->allPiecesInPosition.Value());
    for (auto& o : other.rig.owners())
        EXPECT_FALSE(o->board->allPiecesInPosition.Value());
    // A completed board is never popped.
    first.board->PopPuzzlePiece();
    EXPECT_TRUE(p.inPosition.Value());
}

// No client World joins here, so the score text is read from the board on the server World itself.
class HostBoards : public ::testing::Test {
  protected:
    testing_support::NetHarness h{0, SetUpWorld};
    void SetUp() override { ASSERT_TRUE(h.StartServer(true)); }
};

TEST_F(HostBoards, ScoreTextHasNineDigitsAndCountsAPieceOnce) {
    engine::World::Scope scope(h.server());
    Played play(h, Mode::NORMAL);
    Owner& me = *play.rig.owners()[0];
    Match& m = play.rig.match();
    const ObjectId mine{me.ownerId};
    // Replaces the records made at set-up. The second belongs to another owner, and its 700 must
    // not show in the text.
    m.puzzlePieces = {{mine, ObjectId{1}, 1500}, {ObjectId{me.ownerId + 1000}, ObjectId{2}, 700}};
    play.board->UpdateClientScore(&m, mine);
    EXPECT_EQ(play.board->scoreText->text, "000001500");
    // Adds up with the 1500 from the piece record to 1234567890. Nine digits are only the least
    // width: a tenth is shown, not cut off.
    play.rig.scores().GetScoreboard(m.matchId)->Find(mine)->totalScore = 1234567890 - 1500;
    play.board->UpdateClientScore(&m, mine);
    EXPECT_EQ(play.board->scoreText->text, "1234567890");

    // Drops the records made above, so that the count below comes from the two scoring calls
    // alone.
    m.puzzlePieces.clear();
    PuzzlePiece& p = *play.board->puzzle[0];
    play.board->ScorePuzzlePiece(p, mine, ObjectId{p.NetworkObjectId()});
    // The same piece again: neither a second record nor a second helping of points may result.
    play.board->ScorePuzzlePiece(p, mine, ObjectId{p.NetworkObjectId()});
    EXPECT_EQ(m.puzzlePieces.size(), 1u);
    EXPECT_EQ(play.rig.scores().GetScoreboard(m.matchId)->Find(mine)->score, p.point.Value());
}

TEST(ScoreManagerModes, TimedHidesScoresAndJigsawAlsoStopsCounting) {
    struct Case {
        Mode mode;
        bool display, enabled;
    };
    for (Case c : {Case{Mode::NORMAL, true, true}, Case{Mode::TIMED, false, true},
                   Case{Mode::BATTLE_TIMED, false, true}, Case{Mode::JIGSAW, false, false}}) {
        // A World of its own for each case, without any network.
        engine::World w;
        engine::World::Scope scope(w);
        engine::GameObject& o = w.CreateObject("m");
        // The mode is in place before the ScoreManager is added and the Tick runs, so the flags
        // read below belong to this mode.
        o.AddComponent<TestMatches>().mode = c.mode;
        auto& scores = o.AddComponent<ScoreManager>();
        w.Tick();
        EXPECT_EQ(scores.displayScore, c.display) << int(c.mode);
        EXPECT_EQ(scores.enabledScoring, c.enabled) << int(c.mode);
        // A scoreboard without entries has a high score of 0.
        EXPECT_EQ(Scoreboard{}.highScore(), 0);
    }
}

}  // namespace
