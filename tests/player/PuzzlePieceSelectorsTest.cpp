// The piece selector of a host's own player: the deck it deals from the registry, next and previous
// with wrap-around, named selections, a deck with every piece placed, one polling loop however often it
// is dealt, and the phone's pause between two selections.

#include "PlayerRig.h"

#include <engine/LogCapture.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace player_test;

// Drives one host player's selector over a deck of five pieces and reads the outcome from both the
// selector and the controller, which must name the same piece. Tests either deal through
// InitPuzzlePieceSelector and let time pass so that the polling loop acts, or set the deck by hand
// with Hold and call one selection directly. HeldIndex then turns the piece in hand back into a
// position to compare.
class Selector : public HostPlayerTest {
  protected:
    void SetUp() override {
        // An ASSERT inside SeatHostPlayer only leaves that helper, so the wrapper is what stops
        // SetUp from going on with a null player.
        ASSERT_NO_FATAL_FAILURE(SeatHostPlayer(5));
        h.Frame();
    }
    PuzzlePieceSelectors& s() { return *player.selector(); }
    // A deck in the order p0..p4, holding entry `held` (or nothing for -1).
    void Hold(int held) {
        // The reset comes first so that a table case doesn't inherit the hand of the one before.
        // The deck is then assigned directly, because the index cases need a fixed order that a
        // deal from the registry isn't relied on to give.
        s().ResetPuzzlePiece();
        s().matchId = kMatch;
        s().puzzlePieces = pieces;
        if (held >= 0)
            s().SetPlayerPuzzlePiece(held);
    }
    // Searches the selectable view, not the whole deck, so -1 also comes back for a held piece
    // that the view leaves out.
    int HeldIndex() {
        auto view = s().puzzlePieceSelector();
        for (size_t i = 0; i < view.size(); ++i) {
            if (view[i] == s().puzzlePiece)
                return static_cast<int>(i);
        }
        return -1;
    }
};

TEST_F(Selector, DealsTheOwnersActivePiecesOfTheMatchAndKeepsOneLoopHoweverOftenDealt) {
    const std::uint64_t owner = player.object->NetworkObjectId();
    // Each decoy breaks one condition only: the match, the owner, the activated flag (p3) or the
    // place on the board (p4). That leaves p0, p1 and p2.
    auto otherMatch = Deal(w, owner, 1, "match-2");
    auto otherOwner = Deal(w, owner + 100, 1);
    pieces[3]->activated = false;
    pieces[4]->inPosition = true;

    // Counted relative to this point, since the world may already run other routines.
    const size_t before = w.scheduler().RoutineCount();
    s().InitPuzzlePieceSelector(kMatch);
    EXPECT_TRUE(s().polling());
    const size_t withLoop = w.scheduler().RoutineCount();
    EXPECT_EQ(withLoop, before + 1);
    std::vector<PuzzlePiece*> dealt = s().puzzlePieces;
    // Both lists are sorted by address, so the check is on membership and not on deal order.
    std::sort(dealt.begin(), dealt.end());
    std::vector<PuzzlePiece*> expected{pieces[0], pieces[1], pieces[2]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dealt, expected) << "own, activated, not placed, of this match";

    s().InitPuzzlePieceSelector(kMatch);
    s().InitPuzzlePieceSelector(kMatch);
    EXPECT_EQ(s().puzzlePieces.size(), 3u) << "a piece joins the deck once";
    EXPECT_EQ(w.scheduler().RoutineCount(), withLoop) << "still one polling loop";

    // The extra tenth of a second carries the clock safely past the loop's delay.
    h.Seconds(PuzzlerMovement::kDefaultDelay + 0.1);
    ASSERT_NE(s().puzzlePiece, nullptr) << "the loop hands out a piece";
    EXPECT_EQ(player.controller()->puzzlePiece, s().puzzlePiece);
    EXPECT_TRUE(s().hasPuzzlePieceEnabled);
    EXPECT_TRUE(s().puzzlePiece->pieceEnabled);
}

TEST_F(Selector, NextAndPreviousWrapAroundTheSelectableView) {
    struct Case {
        int held;
        bool next;
        int expected;
    };
    // With five entries, next from 4 wraps to 0 and previous from 0 wraps to 4; the two cases from
    // 2 check plain steps.
    const Case cases[] = {{4, true, 0}, {0, false, 4}, {2, true, 3}, {2, false, 1}};
    for (const Case& c : cases) {
        Hold(c.held);
        if (c.next)
            s().NextPuzzlePiece();
        else
            s().PreviousPuzzlePiece();
        EXPECT_EQ(HeldIndex(), c.expected) << "from " << c.held << (c.next ? " next" : " previous");
        EXPECT_EQ(s().currentPuzzlePieceSelected, c.expected);
        EXPECT_EQ(player.controller()->puzzlePiece, s().puzzlePiece);
    }
}

TEST_F(Selector, NamedSelections) {
    struct Case {
        const char* what;
        int held;  // -1: nothing held
        const char* name;
        int i;
        int expected;
        const char* logged;  // or null
    };
    // A name that matches another entry beats the index: "p3" with index 0 selects 3. Index 2
    // counts only when nothing is held or the name is the held piece's own; an unknown name while
    // holding p1 logs -1 and ends at 0.
    const Case cases[] = {
        {"another entry by name", 1, "p3", 0, 3, nullptr},
        {"an unknown name while holding falls back to the first", 1, "nope", 2, 0,
         "ArgumentOutOfRangeException: -1"},
        {"an unknown name with nothing held takes the index", -1, "nope", 2, 2, nullptr},
        {"the held piece's own name takes the index", 1, "p1", 2, 2, nullptr},
        {"an index out of range falls back to the first", -1, "", 7, 0, "ArgumentOutOfRangeException: 7"},
    };
    for (const Case& c : cases) {
        Hold(c.held);
        // Capturing starts after Hold, so only what the selection itself logs is judged.
        engine::log::Capture log;
        s().PuzzlePieceSelector(c.i, 0, c.name);
        EXPECT_EQ(HeldIndex(), c.expected) << c.what;
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << c.what;
        } else {
            EXPECT_FALSE(log.Contains("ArgumentOutOfRangeException")) << c.what;
        }
    }
}

TEST_F(Selector, WithEveryPiecePlacedNothingIsSelectedAndTheLoopOnlyLetsGoOfTheHeldPiece) {
    s().InitPuzzlePieceSelector(kMatch);
    h.Seconds(PuzzlerMovement::kDefaultDelay + 0.1);
    ASSERT_NE(s().puzzlePiece, nullptr);
    for (PuzzlePiece* p : pieces)
        p->inPosition = true;
    s().NextPuzzlePiece();
    EXPECT_NE(s().puzzlePiece, nullptr) << "no selection from an empty view";

    h.Seconds(PuzzlerMovement::kDefaultDelay + 0.1);
    EXPECT_EQ(s().puzzlePiece, nullptr);
    EXPECT_EQ(player.controller()->puzzlePiece, nullptr);
    // Two more delays give the loop time to deal again if it were going to.
    h.Seconds(PuzzlerMovement::kDefaultDelay * 2);
    EXPECT_EQ(s().puzzlePiece, nullptr) << "and deals nothing more";
}

TEST_F(Selector, APieceKnockedOutOfItsPlaceBeforeTheLoopMovedOnIsDealtAgain) {
    s().InitPuzzlePieceSelector(kMatch);
    h.Seconds(PuzzlerMovement::kDefaultDelay + 0.1);
    PuzzlePiece* held = s().puzzlePiece;
    ASSERT_NE(held, nullptr);
    // Placed, and at once knocked out again by an opponent's placement: the piece flies back to the deck
    // and is no longer the selected one, while the hand still names it.
    held->currentlySelectedPuzzlePiece = false;
    // The piece is unplaced and still in hand, so neither of those tells the loop to move on; only
    // the cleared selection flag does.
    held->pieceEnabled = true;
    held->inPosition = false;
    h.Seconds(PuzzlerMovement::kDefaultDelay + 0.1);
    ASSERT_NE(s().puzzlePiece, nullptr);
    // Checks the flag and not the identity, as the same piece may be dealt again.
    EXPECT_TRUE(s().puzzlePiece->currentlySelectedPuzzlePiece) << "the player has a piece to play";
    EXPECT_EQ(player.controller()->puzzlePiece, s().puzzlePiece);
}

TEST_F(Selector, APieceGivenBackToThePoolLeavesTheDeckAndTheHand) {
    Hold(2);
    PuzzlePiece* held = s().puzzlePiece;
    // Deal keeps no registry records, so the held piece's record is found through its network
    // object.
    for (PooledObject* r : Levels(w).GetPooledObjects(PoolObjectTypes::PuzzlePiece, kMatch)) {
        if (r->networkObject->gameObject().GetComponent<PuzzlePiece>() == held) {
            Levels(w).RemoveNetworkObject(r);
            // Stops at once, so the walk doesn't continue after its record has been removed.
            break;
        }
    }
    h.Frame();
    EXPECT_EQ(s().puzzlePieceSelector().size(), 4u);
    EXPECT_EQ(s().puzzlePiece, nullptr);
    EXPECT_EQ(player.controller()->puzzlePiece, nullptr);
    s().NextPuzzlePiece();
    EXPECT_NE(s().puzzlePiece, nullptr);
}

TEST_F(Selector, OnAPhoneASecondSelectionWithinTheSelectorPauseIsIgnored) {
    // Must be set before Hold, whose own selection is the one that starts the pause.
    SettingsOf(w).inputDeviceType = Korvel::GameManager::InputDeviceType::Mobile;
    Hold(0);
    EXPECT_FALSE(s().allowPuzzlePieceSelection);
    s().NextPuzzlePiece();
    EXPECT_EQ(HeldIndex(), 0) << "within the pause";
    h.Seconds(Korvel::PlayerSettings::puzzlePieceSelectorSpeed() + 0.05);
    s().NextPuzzlePiece();
    // One step from 0; the ignored call wasn't saved up, or this would be 2.
    EXPECT_EQ(HeldIndex(), 1);
}

TEST(TrainingPieceName, IsTheSecondPartOfTheTargetInLowerCase) {
    struct Case {
        const char* target;
        std::optional<std::string> name;
    };
    // Three underscores separate the parts, a double one inside the second part becomes a dot, and
    // single ones stay. Without a second part there is no name.
    const Case cases[] = {
        {"PUZZLE_48___PUZZLE_PIECE_07", "puzzle_piece_07"},
        {"PUZZLE_48___PIECE__A", "piece.a"},
        {"PUZZLE_48", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PuzzlePieceSelectors::TrainingPieceName(c.target), c.name) << c.target;
}

}  // namespace
