/*
 * Checks how PooledObjectRegistry finds, moves and removes records by type and match, client,
 * owner and network object id. The link from a client to its boards and pieces is indirect: the
 * client's seat names a root object, and that root's id is the owner id on the rest. Client and
 * owner ids are therefore separate number ranges that may overlap. Add returns a pointer that
 * later calls use to name the record, and changes to indexed fields go through Update.
 */
#include "puzzle/PooledObjectRegistry.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using T = PoolObjectTypes;

// Stand-ins for networked objects: never dereferenced, only mapped to their ids.
class RegistryTest : public ::testing::Test {
  protected:
    std::map<const net::NetworkObject*, std::uint64_t> ids;
    // The registry asks this function for an object's id. at() throws for an unknown pointer, so
    // fakes have to be made with Object.
    PooledObjectRegistry registry{[this](const net::NetworkObject& o) { return ObjectId{ids.at(&o)}; }};

    net::NetworkObject* Object(std::uint64_t id) {
        // Ids map to addresses 16 bytes apart, so different ids give different pointers: 0 gives
        // 0x1000 and 1 gives 0x1010.
        auto* fake = reinterpret_cast<net::NetworkObject*>(static_cast<uintptr_t>(0x1000 + id * 16));
        ids[fake] = id;
        return fake;
    }
    PooledObject* Add(T type, std::string match, std::uint64_t owner, std::uint64_t client,
                      std::uint64_t objectId = 0) {
        PooledObject r;
        r.type = type;
        r.matchId = std::move(match);
        r.ownerId = ObjectId{owner};
        r.clientId = ClientId{client};
        if (objectId)
            r.networkObject = Object(objectId);
        return registry.Add(r);
    }
};

TEST_F(RegistryTest, SeatsAreUniqueButBoardsAndPiecesMayRepeat) {
    PooledObject* a = Add(T::Player, "m", 10, 1);
    // Adding the same seat again returns the existing record. The same owner in another match is a
    // new seat, so two players and two pieces make four records.
    EXPECT_EQ(Add(T::Player, "m", 10, 1), a);
    Add(T::Player, "other", 10, 1);
    Add(T::PuzzlePiece, "m", 10, 0);
    Add(T::PuzzlePiece, "m", 10, 0);
    EXPECT_EQ(registry.Get(T::Player, "m").size(), 1u);
    EXPECT_EQ(registry.Get(T::PuzzlePiece, "m").size(), 2u);
    EXPECT_EQ(registry.size(), 4u);
}

TEST_F(RegistryTest, AClientReachesOnlyWhatItsSeatsOwnAlsoWhereItsIdIsAnotherOwnersId) {
    // Client 3's seat is root 100; client 1's seat is root 3: the client id 3 is also an owner id.
    Add(T::Player, "m", 100, 3, 100);
    Add(T::Puzzle, "m", 100, 0, 101);
    Add(T::PuzzlePiece, "m", 100, 0, 102);
    Add(T::Player, "m", 3, 1, 3);
    Add(T::Puzzle, "m", 3, 0, 4);
    Add(T::PuzzlePiece, "other", 3, 0, 5);
    EXPECT_EQ(registry.SeatsOf(ClientId{3}).size(), 1u);
    EXPECT_EQ(registry.ByOwner(ObjectId{3}).size(), 3u) << "root 3's seat, board and piece";

    // Client 3 leads to root 100, whose three records go. Taking 3 for an owner id would remove
    // client 1's objects instead.
    registry.RemoveClient(ClientId{3});
    EXPECT_EQ(registry.size(), 3u) << "client 3's seat and what root 100 owns";
    EXPECT_EQ(registry.ByObjectId(ObjectId{101}), nullptr);
    EXPECT_NE(registry.ByObjectId(ObjectId{4}), nullptr) << "root 3 belongs to client 1";
    registry.RemoveClient(ClientId{100});
    EXPECT_EQ(registry.size(), 3u) << "no client has id 100: nothing happens";
    registry.RemoveClient(ClientId{1});
    EXPECT_EQ(registry.size(), 0u) << "across matches too";
}

TEST_F(RegistryTest, UpdatesMoveARecordBetweenMatchesKeepingArrivalOrder) {
    PooledObject* first = Add(T::Player, "", 1, 1);
    PooledObject* second = Add(T::Player, "", 2, 2);
    PooledObject* third = Add(T::Player, "", 3, 3);
    // The third record moves before the first, so the result below shows arrival order and not the
    // order of the moves.
    registry.Update(third, [](PooledObject& r) { r.matchId = "m"; });
    registry.Update(first, [](PooledObject& r) { r.matchId = "m"; });
    EXPECT_EQ(registry.Get(T::Player, ""), std::vector<PooledObject*>{second});
    EXPECT_EQ(registry.Get(T::Player, "m"), (std::vector<PooledObject*>{first, third})) << "arrival order";
    EXPECT_EQ(registry.Get(T::Player, "m", ClientId{3}), third);
    EXPECT_EQ(registry.Get(T::Agent, "m", ClientId{3}), nullptr);

    registry.Update(second, [&](PooledObject& r) {
        r.networkObject = Object(77);
        r.ownerId = ObjectId{77};
    });
    registry.SetSpawned(ObjectId{77}, true);
    EXPECT_TRUE(second->spawned);
    registry.SetSpawned(ObjectId{78}, true);  // no record: nothing changes
    EXPECT_EQ(registry.ByOwner(ObjectId{77}), std::vector<PooledObject*>{second});
    EXPECT_TRUE(registry.ByOwner(ObjectId{2}).empty()) << "re-indexed under its new owner";
    registry.RemoveClient(ClientId{2});
    EXPECT_EQ(registry.size(), 2u);
}

// Id 0 is the host's, but agents and boards carry it too. Only the Player seat counts, so root 50
// and its board go and three of five records stay.
TEST_F(RegistryTest, TheHostsClientIdZeroReachesTheHostsSeatsOnly) {
    Add(T::Player, "m", 50, 0, 50);
    Add(T::Agent, "m", 51, 0, 51);
    Add(T::Puzzle, "m", 50, 0, 52);
    Add(T::Puzzle, "m", 51, 0, 53);
    Add(T::Player, "m", 60, 9, 60);
    registry.RemoveClient(ClientId{0});
    EXPECT_EQ(registry.size(), 3u) << "the agent, its board and client 9 stay";
    EXPECT_NE(registry.ByObjectId(ObjectId{51}), nullptr);
    EXPECT_NE(registry.ByObjectId(ObjectId{53}), nullptr);
}

TEST_F(RegistryTest, AnObjectRegisteredBeforeItsSpawnIsFoundByTheIdItGetsAtSpawn) {
    net::NetworkObject* board = Object(0);  // not spawned yet: no id
    PooledObject r;
    r.type = T::Puzzle;
    r.matchId = "m";
    r.networkObject = board;
    PooledObject* record = registry.Add(r);
    // The id changes after Add without an Update, so the registry has to pick up the new id by
    // itself.
    ids[board] = 90;  // spawned
    registry.SetSpawned(ObjectId{90}, true);
    EXPECT_TRUE(record->spawned);
    EXPECT_EQ(registry.ByObjectId(ObjectId{90}), record);
    registry.Remove(record);
    EXPECT_EQ(registry.ByObjectId(ObjectId{90}), nullptr);
}

}  // namespace
