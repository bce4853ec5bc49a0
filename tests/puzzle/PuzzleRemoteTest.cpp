// Pieces and boards with real clients: a client may ask only about what it owns.

#include "PuzzleRig.h"

#include <engine/LogCapture.h>

#include <gtest/gtest.h>

using Mode = Korvel::GameManager::Mode;
using namespace puzzle_test;

namespace {

TEST(RemoteBoards, AClientCannotMoveAPieceOfAnotherPlayersBoard) {
    testing_support::NetHarness h{2, SetUpWorld};
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    PuzzlePiece* target = nullptr;
    std::uint64_t targetId = 0;
    {
        engine::World::Scope scope(h.server());
        MatchRig rig(h.server(), Mode::NORMAL);
        rig.Seat(h.clientNet(0).LocalClientId());
        rig.Seat(h.clientNet(1).LocalClientId());
        rig.SpawnBoards(OnePuzzle("puzzle_9_a", 10));
        rig.levels().EnableMatchVisibility(rig.match().matchId);
        target = rig.owners()[0]->board->puzzle.front();
        targetId = target->NetworkObjectId();
    }
    h.Seconds(0.5);
    const bool before = target->inPosition.Value();
    auto* intruderCopy = h.clientNet(1).GetSpawnedObject(targetId);
    ASSERT_NE(intruderCopy, nullptr) << "players of one match see each other's boards";
    auto* ownerCopy = h.clientNet(0).GetSpawnedObject(targetId);
    ASSERT_NE(ownerCopy, nullptr);

    engine::log::Capture capture;
    {
        engine::World::Scope scope(h.client(1));
        intruderCopy->gameObject().GetComponent<PuzzlePiece>()->SetPuzzlePieceInPositionServerRpc.Send(
            !before);
    }
    h.Seconds(0.3);
    EXPECT_EQ(target->inPosition.Value(), before)
        << "the request of a player who does not own the piece is refused";
    EXPECT_GE(capture.Count("SetPuzzlePieceInPositionServerRpc"), 1u);

    {
        engine::World::Scope scope(h.client(0));
        ownerCopy->gameObject().GetComponent<PuzzlePiece>()->SetPuzzlePieceInPositionServerRpc.Send(!before);
    }
    h.Seconds(0.3);
    EXPECT_EQ(target->inPosition.Value(), !before) << "the owner's own request is carried out";
}

}  // namespace
