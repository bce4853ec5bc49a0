// What a client may ask of the server about pieces: placements are the server's decision, and a client
// that forges, repeats or reaches into another board changes nothing on any board.

#include "ClientBoards.h"

#include "puzzle/RpcSenderCheck.h"

#include <engine/LogCapture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace puzzle_test;

namespace {

// Long enough for the server to have given up waiting for a piece's position.
constexpr double kRefusalSeconds = PuzzlePiece::kPlacementGrace + 0.3;

class HostileClient : public ClientBoards {
  protected:
    // Every board of the match as the server and both clients hold it, and the match's scores.
    std::string State() {
        std::ostringstream out;
        for (auto& o : rig->owners()) {
            for (PuzzlePiece* p : o->board->puzzle) {
                out << p->prefabId.Value().str() << ":" << p->inPosition.Value() << p->puzzlebox.Value()
                    << p->movable.Value();
                for (size_t c = 0; c < h.clientCount(); ++c) {
                    PuzzlePiece* copy = PieceOn(c, *p);
                    out << (copy ? (copy->inPosition.Value() ? "+" : "-") : "?");
                }
                out << " ";
            }
            out << "| ";
        }
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::int32_t>> scored;
        for (const MatchPuzzlePiece& r : rig->match().puzzlePieces)
            scored.emplace_back(r.ownerId.value(), r.networkObjectId.value(), r.point);
        std::sort(scored.begin(), scored.end());
        for (auto [ownerId, pieceId, point] : scored)
            out << ownerId << "/" << pieceId << "=" << point << " ";
        for (const Score& s : rig->scores().GetScoreboard(matchId)->scores)
            out << "score " << s.score;
        return out.str();
    }
    std::uint64_t Refused() { return puzzle::Refusals(h.server()).total; }

    // What a modified client sends about a piece, through its own copy of it.
    void AskInPosition(size_t client, PuzzlePiece& serverPiece, bool i) {
        engine::World::Scope scope(h.client(client));
        PieceOn(client, serverPiece)->SetPuzzlePieceInPositionServerRpc.Send(i);
    }
    void AskToScore(size_t client, PuzzlePiece& serverPiece, std::uint64_t placer) {
        engine::World::Scope scope(h.client(client));
        PuzzlePiece& copy = *PieceOn(client, serverPiece);
        copy.UpdateServerPuzzlePieceServerRpc.Send(placer, BoardOn(client, 0)->puzzlePrefabId.Value());
    }

    struct Forgery {
        const char* what;
        std::function<void()> send;
        std::uint64_t refusals;  // log lines and counts it costs
    };
    void ExpectNothingChanges(const Forgery& f) {
        const std::string before = State();
        const std::uint64_t refused = Refused();
        engine::log::Capture capture;
        f.send();
        h.Seconds(kRefusalSeconds);
        EXPECT_EQ(State(), before) << f.what;
        EXPECT_EQ(Refused() - refused, f.refusals) << f.what;
        EXPECT_EQ(capture.Count("refused from client"), f.refusals) << f.what;
    }
};

TEST_F(HostileClient, ForgedRepeatedAndForeignPlacementsChangeNoBoard) {
    Start(Mode::BATTLE);
    h.Seconds(kSetUpSeconds);
    const std::uint64_t me = owner(0).ownerId;
    PuzzlePiece& mine = *owner(0).board->puzzle[1];
    PuzzlePiece& same = *Find(*owner(1).board, mine.prefabId.Value());  // the opponent's piece of that id
    PuzzlePiece& theirs = *owner(1).board->puzzle[2];

    // Before activation every piece sits in its place and has never left it.
    for (const Forgery& f : {
             Forgery{"placing a piece that never left its place",
                     [&] {
                         AskInPosition(0, mine, true);
                         AskToScore(0, mine, me);
                     },
                     2},
             Forgery{"knocking a piece out before the board is activated",
                     [&] { AskInPosition(0, mine, false); }, 1},
         })
        ExpectNothingChanges(f);

    Activate();
    h.Seconds(kKnockOutSeconds);
    ASSERT_TRUE(PieceOn(0, mine)->parked()) << "out and parked, far from its home";
    for (const Forgery& f : {
             Forgery{"placing a piece far from its home",
                     [&] {
                         AskInPosition(0, mine, true);
                         AskToScore(0, mine, me);
                     },
                     1},
             Forgery{"scoring a piece that was not placed", [&] { AskToScore(0, mine, me); }, 1},
             Forgery{"placing a piece of another player's board",
                     [&] {
                         AskInPosition(0, theirs, true);
                         AskToScore(0, theirs, owner(1).ownerId);
                     },
                     2},
         })
        ExpectNothingChanges(f);

    // Honest play is carried out: the opponent places the piece, then this player places his.
    ASSERT_TRUE(PlaceOnClient(h, 1, *PieceOn(1, same), owner(1).ownerId));
    ASSERT_TRUE(h.Until([&] { return same.inPosition.Value(); }, 1));
    const std::uint64_t refusedBefore = Refused();
    ASSERT_TRUE(PlaceOnClient(h, 0, *PieceOn(0, mine), me));
    ASSERT_TRUE(h.Until([&] { return mine.inPosition.Value(); }, 1));
    EXPECT_FALSE(same.inPosition.Value())
        << "the server knocks the opponent's piece out as it scores, without waiting for his client";
    Scoreboard& board = *rig->scores().GetScoreboard(matchId);
    EXPECT_EQ(board.Find(ObjectId{me})->score, mine.point.Value());
    EXPECT_EQ(board.Find(ObjectId{owner(1).ownerId})->score, 0)
        << "the opponent lost the points of his piece";
    h.Seconds(0.2);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_TRUE(PieceOn(c, mine)->inPosition.Value()) << "client " << c;
        EXPECT_FALSE(PieceOn(c, same)->inPosition.Value()) << "client " << c;
    }
    EXPECT_EQ(Refused(), refusedBefore) << "honest play is never refused";

    for (const Forgery& f : {
             Forgery{"placing and scoring the placed piece again",
                     [&] {
                         AskInPosition(0, mine, true);
                         AskToScore(0, mine, me);
                     },
                     2},
             Forgery{"taking the placed piece out to place it again",
                     [&] {
                         AskInPosition(0, mine, false);
                         AskInPosition(0, mine, true);
                         AskToScore(0, mine, me);
                     },
                     3},
         })
        ExpectNothingChanges(f);
}

// The server waits a moment for a piece's position, which travels apart from the request.
TEST_F(HostileClient, APlacementWhosePositionArrivesLateStillCounts) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    Activate();
    h.Seconds(kKnockOutSeconds);
    PuzzlePiece* out = KnockedOutPiece(0);
    ASSERT_NE(out, nullptr);
    PuzzlePiece& copy = *PieceOn(0, *out);
    {
        // The requests go out in this frame; the home position only with a later one.
        engine::World::Scope scope(h.client(0));
        copy.SetPuzzlePieceInPositionServerRpc.Send(true);
        copy.UpdateServerPuzzlePieceServerRpc.Send(owner(0).ownerId, BoardOn(0, 0)->puzzlePrefabId.Value());
    }
    h.Seconds(0.1);
    EXPECT_FALSE(out->inPosition.Value()) << "not before the server has seen the piece at home";
    {
        engine::World::Scope scope(h.client(0));
        copy.pieceSelectable = true;
        copy.Enable(
            PuzzlePieceConfiguration{.isKinematic = true, .gravity = false, .ownerId = owner(0).ownerId});
        copy.transform().SetLocalPosition(copy.startingPosition.Value() + engine::Vector3{0.3f, 0, 0});
    }
    ASSERT_TRUE(h.Until([&] { return out->inPosition.Value(); }, PuzzlePiece::kPlacementGrace));
    const MatchPuzzlePiece* scored = nullptr;
    for (const MatchPuzzlePiece& r : rig->match().puzzlePieces)
        if (r.networkObjectId == ObjectId{out->NetworkObjectId()})
            scored = &r;
    EXPECT_NE(scored, nullptr) << "the scoring request waited with the placement";
    EXPECT_EQ(Refused(), 0u);
}

}  // namespace
