// Boards and pieces as the clients of one match see them: a server World and two client Worlds on the
// in-memory network, boards spawned by hand the way level spawning does.

#include "ClientBoards.h"

#include "puzzle/PuzzleLayers.h"

#include <gtest/gtest.h>

using namespace puzzle_test;

namespace {

// Looks at the server's records twice, with the clients' set-up time in between. Since spawned is
// false on the first look and true on the second, the change has to come from what happens while
// the client worlds run.
TEST_F(ClientBoards, EveryBoardAndPieceIsAnnouncedByTheClients) {
    Start(Mode::NORMAL);
    {
        // This block closes the server scope before h.Seconds steps the worlds; a second scope is
        // opened for the later look.
        engine::World::Scope scope(h.server());
        ASSERT_EQ(Records(PoolObjectTypes::Puzzle).size(), 2u);
        // The piece total is taken from the first board alone, so this relies on both boards
        // having the same number of pieces. The size checks also keep the loops below from passing
        // over an empty registry.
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

// Client i plays owner i, so one index picks both the world to look in and the board that belongs
// to it. The first loop checks the local layout, the second compares the server's pieces with both
// clients' copies.
TEST_F(ClientBoards, ActivationLaysTheBoardsOutAroundEachPlayerAndKnocksOnlyOwnPiecesOut) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    Activate();
    h.Seconds(kKnockOutSeconds);
    // One slot list, read from the server's board of owner 0, serves for both clients. Two entries
    // are required because slots[0] and slots[1] are indexed below.
    const std::vector<engine::Vector3>& slots = owner(0).board->puzzlePositions;
    ASSERT_GE(slots.size(), 2u);
    for (size_t me = 0; me < 2; ++me) {
        // With two players, 1 - me turns 0 into 1 and 1 into 0.
        const size_t other = 1 - me;
        Puzzle* mine = BoardOn(me, me);
        Puzzle* theirs = BoardOn(me, other);
        ASSERT_TRUE(mine && theirs);
        EXPECT_TRUE(mine->isActivated.Value());
        // The layout is local to a client: owner 0's board stands at slots[0] on client 0 but at
        // slots[1] on client 1. A board's position therefore must not be compared between worlds,
        // while piece positions can be, being local to their board.
        EXPECT_EQ(mine->transform().localPosition(), slots[0])
            << "client " << me << " sits at the first slot";
        EXPECT_EQ(theirs->transform().localPosition(), slots[1]) << "client " << me;
    }
    for (size_t o = 0; o < 2; ++o) {
        Puzzle& board = *owner(o).board;
        // The count must lie strictly between zero and the board size, so that the loop meets both
        // kinds of piece and neither branch below goes untested.
        const int movable = CountMovable(board);
        ASSERT_GT(movable, 0);
        ASSERT_LT(movable, static_cast<int>(board.puzzle.size()));
        for (PuzzlePiece* p : board.puzzle) {
            // The owner's client knocked its movable pieces out; the server now holds them out.
            EXPECT_EQ(p->inPosition.Value(), !p->movable.Value()) << p->prefabId.Value().str();
            // The three flags move together: a movable piece has puzzlebox true and inPosition
            // false, a fixed one puzzlebox false and inPosition true.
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
                    // The check above uses the networked starting position, this one the server's
                    // own transform, so a server piece that had drifted from its start would show
                    // up here.
                    EXPECT_LT(engine::Vector3::Distance(copy->transform().localPosition(),
                                                        p->transform().localPosition()),
                              kNear);
                } else if (c == o) {
                    // Only the owner's copy is checked for a piece that is out. What the other
                    // client's copy does meanwhile is left open by this test.
                    EXPECT_TRUE(copy->parked()) << "the owner parks its knocked-out pieces";
                    EXPECT_FALSE(RendererOf(*copy).enabled());
                }
            }
        }
    }
}

}  // namespace

namespace {

// Follows one piece of owner 1 through placed, knocked out and parked, in three objects: hit on
// the server, hitOnOwner on client 1 and hitOnPlacer on client 0. Placing the piece with the same
// prefab id on board 0 is what triggers the knock-out.
TEST_F(ClientBoards, BattlePlacementKnocksThePieceOutOnTheOpponentsClient) {
    Start(Mode::BATTLE);
    const engine::Color opponentColour = colours[1];
    h.Seconds(kSetUpSeconds);
    Activate();
    h.Seconds(kKnockOutSeconds);
    PuzzlePiece& placed = *owner(0).board->puzzle[1];
    // The counterpart is found by prefab id, which the two boards share; network ids differ
    // between the two pieces.
    PuzzlePiece& hit = *Find(*owner(1).board, placed.prefabId.Value());
    ASSERT_TRUE(placed.movable.Value() && hit.movable.Value()) << "in battle every piece starts out";
    PuzzlePiece* hitOnOwner = PieceOn(1, hit);
    PuzzlePiece* hitOnPlacer = PieceOn(0, hit);
    ASSERT_TRUE(hitOnOwner && hitOnPlacer);

    // The opponent has put the piece back first.
    ASSERT_TRUE(PlaceOnClient(h, 1, *hitOnOwner, owner(1).ownerId));
    h.Seconds(0.2);
    // The piece started out of place, so it has to be seen in position here. Otherwise finding it
    // out of position later would prove nothing.
    ASSERT_TRUE(hit.inPosition.Value());
    EXPECT_FALSE(RendererOf(*hitOnPlacer).enabled()) << "an opponent's placed piece shows only as its shell";
    EXPECT_FLOAT_EQ(ShellMaterialOf(*hitOnPlacer).GetFloat("_intensity"), 1);
    EXPECT_EQ(ShellMaterialOf(*hitOnPlacer).GetColor("_color"), opponentColour)
        << "the shell takes the placing owner's colour";
    EXPECT_TRUE(RendererOf(*hitOnOwner).enabled()) << "the owner always sees its own piece";

    ASSERT_TRUE(PlaceOnClient(h, 0, *PieceOn(0, placed), owner(0).ownerId));
    // This wait has to be long enough for the request to reach the server and the result to reach
    // both clients, yet shorter than the flight, because hitOnOwner must not be parked yet when it
    // is checked below.
    h.Seconds(0.2);
    EXPECT_TRUE(placed.inPosition.Value());
    EXPECT_FALSE(hit.inPosition.Value())
        << "the placement knocked the same piece out of the opponent's board";
    EXPECT_TRUE(hit.puzzlebox.Value() && hit.movable.Value());
    EXPECT_FALSE(hitOnOwner->parked());
    EXPECT_GT(
        engine::Vector3::Distance(hitOnOwner->transform().localPosition(), hit.startingPosition.Value()),
        kNear)
        << "on the opponent's client the piece flies out of its place";
    EXPECT_TRUE(RendererOf(*hitOnPlacer).enabled()) << "the knocked-out piece shows again";
    // The shell leaves the owner's colour again: its intensity falls from 1 to 0.15 and its colour
    // turns from opponentColour to yellow.
    const engine::Color yellow = ShellMaterialOf(*hitOnPlacer).GetColor("_color");
    EXPECT_FLOAT_EQ(yellow.r, 1);
    EXPECT_FLOAT_EQ(yellow.b, 0.0156863f);
    EXPECT_FLOAT_EQ(ShellMaterialOf(*hitOnPlacer).GetFloat("_intensity"), 0.15f);
    // All of the opponent's pieces started out and only hit was ever placed, so each of the others
    // must still be out.
    for (PuzzlePiece* q : owner(1).board->puzzle)
        if (q != &hit)
            EXPECT_EQ(q->inPosition.Value(), false) << "no other piece of the opponent moved";

    // Gives the flight time to end; parked was false shortly after the hit and must be true now.
    h.Seconds(kKnockOutSeconds);
    EXPECT_TRUE(hitOnOwner->parked()) << "and is parked again by its owner";
}

}  // namespace

namespace {

// Goes through all four pairs of client and board. Shells are expected on every pair, peek copies
// only where c equals o, and none on the server's boards.
TEST_F(ClientBoards, DressedBoardsCarryOwnerShellsAndOnlyTheOwnerGetsPeekCopies) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    for (size_t c = 0; c < 2; ++c) {
        for (size_t o = 0; o < 2; ++o) {
            Puzzle& board = *BoardOn(c, o);
            ASSERT_EQ(board.puzzleShell->transform().children().size(), owner(o).board->puzzle.size());
            for (PooledObject* r : h.client(c).Shared<MatchContext>()->GetPooledObjects(
                     PoolObjectTypes::PuzzlePiece, matchId)) {
                PuzzlePiece& p = *r->networkObject->gameObject().GetComponent<PuzzlePiece>();
                // The client's registry holds the pieces of both owners under one match id, so
                // those of the other board are skipped.
                if (p.ownerId.Value() != owner(o).ownerId)
                    continue;
                ASSERT_NE(p.shell, nullptr);
                EXPECT_EQ(ShellMaterialOf(p).GetColor("_color"), colours[o])
                    << "client " << c << ": outside jigsaw and battle a shell has its owner's colour";
                // The shell has the piece's x and y and differs only by kShellDepth along z. World
                // positions are compared, so the result does not depend on which parent each of
                // the two hangs under.
                EXPECT_LT(engine::Vector3::Distance(
                              p.shell->transform().position(),
                              p.transform().position() + engine::Vector3{0, 0, PuzzlePiece::kShellDepth}),
                          kNear);
                render::Material& m = RendererOf(p).material();
                EXPECT_FLOAT_EQ(m.GetFloat("_alpha"), 1) << "the fader showed the piece";
                EXPECT_FLOAT_EQ(m.GetFloat("_intensity"), 0);
                EXPECT_FALSE(m.GetTexture("_puzzleImage").empty());
            }
            const auto& peeks = board.peekShell->transform().children();
            if (c != o) {
                EXPECT_TRUE(peeks.empty()) << "client " << c << " peeks only at its own board";
                continue;
            }
            // The shell count was already matched with the owner's piece count above, so equality
            // here means one peek copy per piece.
            ASSERT_EQ(peeks.size(), board.puzzleShell->transform().children().size());
            for (engine::Transform* t : peeks) {
                EXPECT_EQ(t->gameObject().layer(), puzzle::kPuzzlePeekLayer);
                EXPECT_FALSE(t->gameObject().GetComponent<render::MeshRenderer>()->mesh().empty());
            }
        }
    }
    engine::World::Scope scope(h.server());
    for (size_t o = 0; o < 2; ++o)
        EXPECT_TRUE(owner(o).board->peekShell->transform().children().empty()) << "a server has no player";
}

// A peek copy carries no reference to its piece that the test could follow, so the two are paired
// by mesh among owner 0's pieces. Name, position and material are then compared for each pair.
TEST_F(ClientBoards, PeekCopiesShowEachPieceAtItsHomeWithItsPicture) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    Puzzle& board = *BoardOn(0, 0);
    size_t matched = 0;
    for (engine::Transform* t : board.peekShell->transform().children()) {
        const auto* peek = t->gameObject().GetComponent<render::MeshRenderer>();
        for (PooledObject* r :
             h.client(0).Shared<MatchContext>()->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId)) {
            PuzzlePiece& p = *r->networkObject->gameObject().GetComponent<PuzzlePiece>();
            // Pairing needs a distinct mesh for each piece of a board. If two pieces shared one,
            // each of their peeks would match both, and the name check and the final count would
            // fail.
            if (p.ownerId.Value() != owner(0).ownerId || RendererOf(p).mesh() != peek->mesh())
                continue;
            ++matched;
            EXPECT_EQ(t->gameObject().name(), p.gameObject().name() + "_peek");
            EXPECT_LT(engine::Vector3::Distance(t->position(), p.transform().position()), kNear);
            EXPECT_EQ(peek->sharedMaterial(), RendererOf(p).sharedMaterial())
                << "the peek shows the piece's picture";
        }
    }
    // A peek that matches no piece runs none of the checks in the loop; only this count reveals
    // it.
    EXPECT_EQ(matched, board.peekShell->transform().children().size()) << "one peek copy per piece";
}

// The extra argument to Start brings in a third owner, the agent, reached as owner(2). The boards
// are not activated, so the values seen are those left by set-up.
TEST_F(ClientBoards, InBattleAnAgentsPiecesFadeOnTheClients) {
    Start(Mode::BATTLE, 1);
    h.Seconds(kSetUpSeconds);
    struct Expect {
        size_t owner;
        float alpha, intensity;
    };
    // Owners 0 and 1 are the players and keep full alpha with no intensity; the agent's pieces
    // drop to alpha 0.5 with intensity 0.3. All are read from client 0's copies, so both its own
    // and its opponent's pieces are covered.
    for (Expect e : {Expect{0, 1, 0}, Expect{1, 1, 0}, Expect{2, 0.5f, 0.3f}}) {
        engine::World::Scope scope(h.server());
        for (PuzzlePiece* p : owner(e.owner).board->puzzle) {
            PuzzlePiece* copy = PieceOn(0, *p);
            ASSERT_NE(copy, nullptr);
            render::Material& m = RendererOf(*copy).material();
            EXPECT_FLOAT_EQ(m.GetFloat("_alpha"), e.alpha) << "owner " << e.owner;
            EXPECT_FLOAT_EQ(m.GetFloat("_intensity"), e.intensity) << "owner " << e.owner;
        }
    }
}

}  // namespace

namespace {

// Compares a despawned piece with a newly instantiated one instead of with fixed values, so the
// test keeps holding when the template's defaults change.
TEST_F(ClientBoards, ADespawnedPieceComesBackWithItsTemplateState) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    Activate();
    h.Seconds(kKnockOutSeconds);
    engine::World::Scope scope(h.server());
    PuzzlePiece* out = KnockedOutPiece(0);
    ASSERT_NE(out, nullptr);
    // The id is saved while the piece is still spawned, because the clients are asked for it after
    // the despawn.
    const std::uint64_t id = out->NetworkObjectId();
    // What a fresh piece of the template holds.
    engine::GameObject& fresh =
        h.server().Instantiate(*h.server().templates().Find(std::string(puzzle::kPuzzlePieceTemplate)));
    PuzzlePiece& blank = *fresh.GetComponent<PuzzlePiece>();
    const render::Material& blankLook = *RendererOf(blank).sharedMaterial();

    render::Material& look = RendererOf(*out).material();
    // Gives the material a picture the template does not have, so that the reset has something
    // visible to undo. The alpha check on the next line serves the same purpose: equal values
    // beforehand would make the later comparison empty.
    look.SetTexture("_puzzleImage", render::Texture{nullptr, "Textures/played"});
    ASSERT_NE(look.GetFloat("_alpha"), blankLook.GetFloat("_alpha"));
    // Passing false keeps the object itself alive, which the checks below depend on, as they go on
    // reading out and its material.
    out->networkObject()->Despawn(false);
    EXPECT_EQ(look.GetTexture("_puzzleImage"), blankLook.GetTexture("_puzzleImage"));
    EXPECT_FLOAT_EQ(look.GetFloat("_alpha"), blankLook.GetFloat("_alpha"));
    EXPECT_FALSE(RendererOf(*out).enabled());
    EXPECT_TRUE(RendererOf(*out).mesh().empty());
    EXPECT_FALSE(out->activated);
    EXPECT_EQ(out->inPosition.Value(), blank.inPosition.Value()) << "pooled pieces start in position again";
    EXPECT_EQ(out->movable.Value(), blank.movable.Value());
    EXPECT_FALSE(out->puzzlebox.Value());
    EXPECT_EQ(out->ownerId.Value(), blank.ownerId.Value());
    EXPECT_EQ(out->matchId.Value(), blank.matchId.Value());
    EXPECT_EQ(out->point.Value(), blank.point.Value());
    EXPECT_EQ(out->startingPosition.Value(), blank.startingPosition.Value());
    for (PooledObject* r : Records(PoolObjectTypes::PuzzlePiece))
        EXPECT_NE(r->networkObject, out->networkObject()) << "its record left the registry";
    // The fresh piece was never spawned, so the test removes it itself before the next frame. The
    // references blank and blankLook point into it and must not be used after this.
    h.server().DestroyImmediate(fresh);
    // One frame carries the despawn to the clients, which must then drop the piece both from their
    // spawned objects and from their match registry.
    h.Frame();
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(h.clientNet(c).GetSpawnedObject(id), nullptr);
        for (PooledObject* r :
             h.client(c).Shared<MatchContext>()->GetPooledObjects(PoolObjectTypes::PuzzlePiece, matchId))
            EXPECT_NE(r->networkObject->NetworkObjectId(), id) << "client " << c << " forgot it as well";
    }
}

// Hands a piece an empty texture, as a failed download would, and expects neither its visibility
// nor its material to react.
TEST_F(ClientBoards, AnImageThatNeverCameChangesNothing) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    engine::World::Scope scope(h.client(0));
    PuzzlePiece& p = *PieceOn(0, *owner(0).board->puzzle[0]);
    render::MeshRenderer& r = RendererOf(p);
    // The renderer is switched off first because a visible piece would hide the mistake: if the
    // call showed the piece, enabled would turn true.
    r.SetEnabled(false);
    // Comparing the revision covers the whole material at once, without checking each property.
    const std::uint64_t revision = r.material().revision();
    p.UpdateTexture(render::Texture{});
    h.Frame();
    EXPECT_FALSE(r.enabled());
    EXPECT_EQ(r.material().revision(), revision);
}

}  // namespace

namespace {

// The counterpart of the battle case: the shell again has the owner's colour at intensity 1, but
// here the piece's own renderer stays on for the other client.
TEST_F(ClientBoards, OutsideBattleAnOpponentsPlacedPieceStaysVisible) {
    Start(Mode::NORMAL);
    h.Seconds(kSetUpSeconds);
    Activate();
    h.Seconds(kKnockOutSeconds);
    // In this mode only some pieces leave the board, so one that is out is looked up instead of
    // taken by a fixed index.
    PuzzlePiece* out = KnockedOutPiece(0);
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(PlaceOnClient(h, 0, *PieceOn(0, *out), owner(0).ownerId));
    h.Seconds(0.2);
    ASSERT_TRUE(out->inPosition.Value());
    PuzzlePiece& seen = *PieceOn(1, *out);
    EXPECT_TRUE(RendererOf(seen).enabled());
    EXPECT_EQ(ShellMaterialOf(seen).GetColor("_color"), colours[0]);
    EXPECT_FLOAT_EQ(ShellMaterialOf(seen).GetFloat("_intensity"), 1);
}

}  // namespace

namespace {

// On a game server the variable that takes a popped piece out reaches the owner's client before the pop
// itself; the client still knocks the piece out, deals it again, and the player can put it back.
TEST_F(ClientBoards, APopOnARemoteClientsBoardKnocksThePieceOutThereAndDealsItAgain) {
    Start(Mode::TIMED);
    h.Seconds(kSetUpSeconds);
    Activate();
    h.Seconds(kKnockOutSeconds);
    Puzzle& board = *owner(0).board;
    PuzzlePiece* placed = nullptr;
    for (PuzzlePiece* p : board.puzzle)
        if (!p->inPosition.Value())
            placed = p;
    ASSERT_NE(placed, nullptr);
    ASSERT_TRUE(PlaceOnClient(h, 0, *PieceOn(0, *placed), owner(0).ownerId));
    ASSERT_TRUE(h.Until([&] { return placed->inPosition.Value(); }, 1)) << "the placement starts the popper";
    // Taken after the placement, so the piece just put back is a candidate too. No time passes
    // before the wait below, so no pop can slip in between unnoticed.
    std::vector<PuzzlePiece*> in;
    for (PuzzlePiece* p : board.puzzle)
        if (p->inPosition.Value())
            in.push_back(p);
    PuzzlePiece* popped = nullptr;
    // The condition also records which piece left, as the choice is not known beforehand. The
    // limit is the board's longest popper interval plus one second; with an interval of 12 that is
    // 13 seconds.
    ASSERT_TRUE(h.Until(
        [&] {
            for (PuzzlePiece* p : in)
                if (!p->inPosition.Value())
                    popped = p;
            return popped != nullptr;
        },
        board.popperSpeedMax + 1));
    h.Seconds(0.2);
    PuzzlePiece& copy = *PieceOn(0, *popped);
    EXPECT_FALSE(copy.inPosition.Value());
    EXPECT_TRUE(copy.pieceSelectable) << "the player may take it again";
    EXPECT_GT(engine::Vector3::Distance(copy.transform().localPosition(), popped->startingPosition.Value()),
              kNear)
        << "it flies out of its place on the owner's client";
    // An owner id doubles as the network id of that player's root object, which is how the seat is
    // found on the client.
    net::NetworkObject* root = h.clientNet(0).GetSpawnedObject(owner(0).ownerId);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->gameObject().GetComponent<TestSeat>()->Contains(&copy)) << "and joins the deck";
    // The piece has to finish its flight and be parked before it is placed again, which closes the
    // cycle of placed, popped, dealt and placed.
    h.Seconds(kKnockOutSeconds);
    EXPECT_TRUE(copy.parked());
    ASSERT_TRUE(PlaceOnClient(h, 0, copy, owner(0).ownerId));
    EXPECT_TRUE(h.Until([&] { return popped->inPosition.Value(); }, 1)) << "and it goes back in";
}

}  // namespace
