#pragma once
// Two players of one match on a server World and two client Worlds joined by the in-memory network, each
// with a board spawned the way level spawning does; agents take further seats when asked.

#include "BoardRig.h"

#include <net/NetworkManager.h>
#include <render/MeshRenderer.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace engine {
inline void PrintTo(const Color& c, std::ostream* os) {
    *os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
}  // namespace engine

namespace puzzle_test {

constexpr float kNear = 1e-3f;
// Time for spawns, the board image and the announcements to cross the network.
constexpr double kSetUpSeconds = 0.5;
// The knock-out at activation plus the parking wait.
constexpr double kKnockOutSeconds = PuzzlePiece::kParkWait + 0.5;

class ClientBoards : public ::testing::Test {
  protected:
    testing_support::NetHarness h{2, SetUpWorld};
    std::unique_ptr<MatchRig> rig;
    std::string matchId;

    std::vector<engine::Color> colours;  // of each owner's seat, as every client sees it

    void Start(Mode mode, int agents = 0, const char* puzzleId = "puzzle_9_a") {
        ASSERT_TRUE(h.StartServer());
        ASSERT_TRUE(h.ConnectAll());
        // The level settings a client's level manager receives from the game server.
        for (size_t c = 0; c < h.clientCount(); ++c)
            MatchesOf(h.client(c)).mode = mode;
        {
            engine::World::Scope scope(h.server());
            rig = std::make_unique<MatchRig>(h.server(), mode);
            rig->Seat(h.clientNet(0).LocalClientId());
            rig->Seat(h.clientNet(1).LocalClientId());
            for (int i = 0; i < agents; ++i)
                rig->Seat();
            matchId = rig->match().matchId;
            rig->levels().ShowMatchToItsPlayers(matchId);
        }
        h.Frame();
        for (size_t o = 0; o < rig->owners().size(); ++o)
            colours.push_back(SeenColour(o));
        engine::World::Scope scope(h.server());
        rig->SpawnBoards(OnePuzzle(puzzleId, 5));
        rig->levels().ShowMatchToItsPlayers(matchId);
    }
    Owner& owner(size_t i) { return *rig->owners()[i]; }
    // A piece of the owner's board that the activation knocked out (the last one), or null.
    PuzzlePiece* KnockedOutPiece(size_t i) {
        PuzzlePiece* out = nullptr;
        for (PuzzlePiece* p : owner(i).board->puzzle)
            if (p->movable.Value())
                out = p;
        return out;
    }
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
    // The colour of an owner's seat, as every client's copy of his root has it.
    engine::Color SeenColour(size_t ownerIndex) {
        const engine::Color c = SeatOf(owner(ownerIndex)).colour.Value();
        for (size_t client = 0; client < h.clientCount(); ++client) {
            net::NetworkObject* root = h.clientNet(client).GetSpawnedObject(owner(ownerIndex).ownerId);
            EXPECT_NE(root, nullptr) << "players of a match see each other's roots";
            if (root)
                EXPECT_EQ(root->gameObject().GetComponent<TestSeat>()->colour.Value(), c)
                    << "client " << client << " owner " << ownerIndex;
        }
        return c;
    }
    std::vector<PooledObject*> Records(PoolObjectTypes type) {
        return rig->levels().GetPooledObjects(type, matchId);
    }
};

inline render::MeshRenderer& RendererOf(PuzzlePiece& p) {
    return *p.gameObject().GetComponent<render::MeshRenderer>();
}
inline render::Material& ShellMaterialOf(PuzzlePiece& p) {
    return p.shell->GetComponent<render::MeshRenderer>()->material();
}

// The first piece of `board` with this id.
inline PuzzlePiece* Find(Puzzle& board, const net::FixedString32& prefabId) {
    for (PuzzlePiece* p : board.puzzle)
        if (p->prefabId.Value() == prefabId)
            return p;
    return nullptr;
}

// A client's selector hands its player the piece, which the player then snaps in.
inline bool PlaceOnClient(testing_support::NetHarness& h, size_t client, PuzzlePiece& copy,
                          std::uint64_t ownerId) {
    engine::World::Scope scope(h.client(client));
    copy.pieceSelectable = true;
    PuzzlePieceConfiguration held;
    held.isPlayerPiece = true;
    held.isKinematic = true;
    held.gravity = false;
    held.ownerId = ownerId;
    copy.Enable(held);
    copy.transform().SetLocalPosition(copy.startingPosition.Value());
    return copy.CheckDistance(ownerId);
}

}  // namespace puzzle_test
