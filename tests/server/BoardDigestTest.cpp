// The board digests of a match's end: the same state gives the same digest in any order, every replicated
// flag and id changes it, and the server and each client log the same lines for the same match.

#include "MatchFlowRig.h"

#include "server/BoardDigest.h"

namespace {

using namespace match_flow;

TEST(BoardDigest, DependsOnOwnerIdsAndFlagsButNotOnOrder) {
    const std::vector<BoardDigestPiece> pieces = {{"p1", 10, true}, {"p2", 11, false}, {"p3", 12, true}};
    const std::string digest = BoardDigest(ObjectId{5}, pieces);
    EXPECT_EQ(digest.size(), 16u);
    EXPECT_EQ(BoardDigest(ObjectId{5}, {pieces[2], pieces[0], pieces[1]}), digest) << "order is irrelevant";

    struct Change {
        const char* what;
        ObjectId owner;
        std::vector<BoardDigestPiece> pieces;
    };
    const std::vector<Change> changes = {
        {"another owner", ObjectId{6}, pieces},
        {"a flag", ObjectId{5}, {{"p1", 10, false}, pieces[1], pieces[2]}},
        {"a piece id", ObjectId{5}, {{"p9", 10, true}, pieces[1], pieces[2]}},
        {"an object id", ObjectId{5}, {{"p1", 13, true}, pieces[1], pieces[2]}},
        {"a piece fewer", ObjectId{5}, {pieces[0], pieces[1]}},
        {"ids that run together", ObjectId{5}, {{"p1p", 10, true}, {"2", 11, false}, pieces[2]}},
    };
    for (const Change& c : changes)
        EXPECT_NE(BoardDigest(c.owner, c.pieces), digest) << c.what;
    EXPECT_EQ(BoardDigestLine("m-1", ObjectId{5}, pieces),
              "board digest m-1 5 " + digest + " (3 pieces, 2 in position)");
}

// The last placement and the end of the level fall into one server tick, as they do when the monitor's
// poll comes right after the placement: the clients still digest the state the server digested.
TEST_F(MatchFlow, TheServerAndEachClientLogTheSameBoardDigestsWhenTheMatchEnds) {
    StartServer(2, 2, {{"useAgents", "false"}});
    Connect(2);
    const std::string id = StartOnlyMatch();
    ASSERT_FALSE(id.empty());
    for (int level = 0; level < 2; ++level) {
        ASSERT_TRUE(LevelActivated(id, 2)) << "level " << level;
        // The last placements and the level's end in one tick: no frame between them.
        ASSERT_NO_FATAL_FAILURE(CompleteBoard(*Boards(id)[level]));
        {
            engine::World::Scope scope(*server->world);
            // What the monitor does when it sees the level complete.
            Match& match = *monitor().GetMatch(id);
            match.started = false;
            for (Puzzle* b : match.puzzle)
                b->isActivated = false;
            levels().NextLevel(match);
        }
        ASSERT_TRUE(h().Until([&] { return Boards(id).empty(); }, 2)) << "level " << level;
    }
    auto logged = [](Process& p) { return p.world->Shared<LevelManager>()->lastBoardDigests; };
    ASSERT_TRUE(h().Until(
        [&] {
            return std::all_of(clients.begin(), clients.end(),
                               [&](Process* c) { return !logged(*c).empty(); });
        },
        5));
    const std::vector<std::string> expected = logged(*server);
    ASSERT_EQ(expected.size(), 2u) << "one line per board";
    for (const std::string& line : expected)
        EXPECT_EQ(line.rfind("board digest " + id + " ", 0), 0u) << line;
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](const std::string& l) { return l.ends_with("(12 pieces, 12 in position)"); }))
        << "the board completed last is whole: " << expected[0] << "; " << expected[1];
    for (Process* c : clients)
        EXPECT_EQ(logged(*c), expected) << "what the client saw is what the server had";
}

}  // namespace
