// Boards and pieces as the clients of one match see them: a server World and two client Worlds on the
// in-memory network, boards spawned by hand the way level spawning does.

#include "PuzzleRig.h"

#include "puzzle/PuzzleLayers.h"

#include <net/NetworkManager.h>
#include <render/MeshRenderer.h>

#include <gtest/gtest.h>

using Mode = Korvel::GameManager::Mode;
using namespace puzzle_test;

namespace {

constexpr float kNear = 1e-3f;
// Time for spawns, the board image and the announcements to cross the network.
constexpr double kSetUpSeconds = 0.5;
// The knock-out at activation plus the parking wait.
constexpr double kKnockOutSeconds = PuzzlePiece::kParkWait + 0.5;

// Two players of one match, each with a board; agents take further seats when asked.
class ClientBoards : public ::testing::Test {
  protected:
    testing_support::NetHarness h{2, SetUpWorld};
    std::unique_ptr<MatchRig> rig;
    std::string matchId;

    void Start(Mode mode, int agents = 0, const char* puzzleId = "puzzle_9_a") {
        ASSERT_TRUE(h.StartServer());
        ASSERT_TRUE(h.ConnectAll());
        engine::World::Scope scope(h.server());
        rig = std::make_unique<MatchRig>(h.server(), mode);
        rig->Seat(h.clientNet(0).LocalClientId());
        rig->Seat(h.clientNet(1).LocalClientId());
        for (int i = 0; i < agents; ++i)
            rig->Seat();
        rig->SpawnBoards(OnePuzzle(puzzleId, 5));
        rig->levels().EnableMatchVisibility(rig->match().matchId);
        matchId = rig->match().matchId;
    }
    Owner& owner(size_t i) { return *rig->owners()[i]; }
    // What level management does once every object of the level has announced itself.
    void Activate() {
        engine::World::Scope scope(h.server());
        for (auto& o : rig->owners())
            o->board->isActivated = true;
    }
    template <class T>
    T* Copy(size_t client, const net::NetworkComponent& serverSide) {
        net::NetworkObject* o = h.clientNet(client).GetSpawnedObject(serverSide.NetworkObjectId());
        return o ? o->gameObject().GetComponent<T>() : nullptr;
    }
    Puzzle* BoardOn(size_t client, size_t ownerIndex) {
        return Copy<Puzzle>(client, *owner(ownerIndex).board);
    }
    PuzzlePiece* PieceOn(size_t client, const PuzzlePiece& serverPiece) {
        return Copy<PuzzlePiece>(client, serverPiece);
    }
    std::vector<PooledObject*> Records(PoolObjectTypes type) {
        return rig->levels().GetPooledObjects(type, matchId);
    }
};

render::MeshRenderer& RendererOf(PuzzlePiece& p) {
    return *p.gameObject().GetComponent<render::MeshRenderer>();
}
render::Material& ShellMaterialOf(PuzzlePiece& p) {
    return p.shell->GetComponent<render::MeshRenderer>()->material();
}

TEST_F(ClientBoards, EveryBoardAndPieceIsAnnouncedByTheClients) {
    Start(Mode::NORMAL);
    {
        engine::World::Scope scope(h.server());
        ASSERT_EQ(Records(PoolObjectTypes::Puzzle).size(), 2u);
        ASSERT_EQ(Records(PoolObjectTypes::PuzzlePiece).size(), 2 * owner(0).board->puzzle.size());
        for (PoolObjectTypes type : {PoolObjectTypes::Puzzle, PoolObjectTypes::PuzzlePiece})
            for (PooledObject* r : Records(type))
                EXPECT_FALSE(r->spawned) << "nothing is marked before a client has seen it";
    }
    h.Seconds(kSetUpSeconds);
    engine::World::Scope scope(h.server());
    for (PoolObjectTypes type : {PoolObjectTypes::Puzzle, PoolObjectTypes::PuzzlePiece})
        for (PooledObject* r : Records(type))
            EXPECT_TRUE(r->spawned) << "type " << int(type) << " object "
                                    << r->networkObject->NetworkObjectId();
}

TEST_F(ClientBoards, ActivationLaysTheBoardsOutAroundEachPlayerAndKnocksOnlyOwnPiecesOut) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    Activate();
    h.Seconds(kKnockOutSeconds);
    const std::vector<engine::Vector3>& slots = owner(0).board->puzzlePositions;
    ASSERT_GE(slots.size(), 2u);
    for (size_t me = 0; me < 2; ++me) {
        const size_t other = 1 - me;
        Puzzle* mine = BoardOn(me, me);
        Puzzle* theirs = BoardOn(me, other);
        ASSERT_TRUE(mine && theirs);
        EXPECT_TRUE(mine->isActivated.Value());
        EXPECT_EQ(mine->transform().localPosition(), slots[0])
            << "client " << me << " sits at the first slot";
        EXPECT_EQ(theirs->transform().localPosition(), slots[1]) << "client " << me;
    }
    for (size_t o = 0; o < 2; ++o) {
        Puzzle& board = *owner(o).board;
        const int movable = CountMovable(board);
        ASSERT_GT(movable, 0);
        ASSERT_LT(movable, static_cast<int>(board.puzzle.size()));
        for (PuzzlePiece* p : board.puzzle) {
            // The owner's client knocked its movable pieces out; the server now holds them out.
            EXPECT_EQ(p->inPosition.Value(), !p->movable.Value()) << p->prefabId.Value().str();
            EXPECT_EQ(p->puzzlebox.Value(), p->movable.Value()) << p->prefabId.Value().str();
            for (size_t c = 0; c < 2; ++c) {
                PuzzlePiece* copy = PieceOn(c, *p);
                ASSERT_NE(copy, nullptr);
                if (p->inPosition.Value()) {
                    // A placed piece sits where the server put it, on every client.
                    EXPECT_LT(engine::Vector3::Distance(copy->transform().localPosition(),
                                                        p->startingPosition.Value()),
                              kNear)
                        << "client " << c << " piece " << p->prefabId.Value().str();
                    EXPECT_LT(engine::Vector3::Distance(copy->transform().localPosition(),
                                                        p->transform().localPosition()),
                              kNear);
                } else if (c == o) {
                    EXPECT_TRUE(copy->parked()) << "the owner parks its knocked-out pieces";
                    EXPECT_FALSE(RendererOf(*copy).enabled());
                }
            }
        }
    }
}

}  // namespace
