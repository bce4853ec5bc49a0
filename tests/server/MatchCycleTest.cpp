// A game server that plays match after match returns to where it started: every object, record, queue
// position, scoreboard and routine that a match made is gone once it ended and its players left.

#include "MatchFlowRig.h"

#include <engine/Scheduler.h>

namespace {

using namespace match_flow;

// What a server holds that a match adds to.
struct Holdings {
    std::size_t spawned, objects, records, queuePositions, routines, matches, formed, boards, scoreboards;
    bool operator==(const Holdings&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Holdings& h) {
    return out << "spawned " << h.spawned << ", objects " << h.objects << ", records " << h.records
               << ", queue positions " << h.queuePositions << ", routines " << h.routines << ", matches "
               << h.matches << ", formed " << h.formed << ", cached boards " << h.boards << ", scoreboards "
               << h.scoreboards;
}

class MatchCycle : public MatchFlow {
  protected:
    Holdings Now() {
        engine::World& w = *server->world;
        return {server->net().SpawnedObjectCount(),
                w.ObjectCount(),
                levels().pooledObjects().size(),
                server->setup->queuePositions.size(),
                w.scheduler().RoutineCount(),
                monitor().matches.size(),
                levels().formedMatches.size(),
                levels().puzzles.size(),
                w.Shared<ScoreManager>()->scoreboards.size()};
    }
    // Two players connect, play the one puzzle to its end, see the game-over menu and leave.
    void PlayOneMatch() {
        clients.clear();
        Connect(2);
        const std::string id = StartOnlyMatch();
        ASSERT_TRUE(LevelActivated(id, 2));
        CompleteBoard(*Boards(id)[0]);
        ASSERT_TRUE(h().Until(
            [&] {
                return std::none_of(clients.begin(), clients.end(),
                                    [](Process* c) { return c->net().IsConnectedClient(); });
            },
            kMonitorWait + LevelManager::kGameOverLeaveSeconds + 3));
        for (Process* c : clients)
            h().Stop(*c);
        h().Seconds(MatchManager::kDisconnectNoticeMs / 1000.0 + 1);
    }
};

TEST_F(MatchCycle, TwentyMatchesInARowLeaveNothingBehind) {
    StartServer(2, 1, {{"useAgents", "false"}});
    h().Seconds(1);
    const Holdings before = Now();
    for (int match = 0; match < 20; ++match) {
        SCOPED_TRACE(testing::Message() << "match " << match);
        PlayOneMatch();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(Now(), before);
    }
}

}  // namespace
