// Matchmaking and level loading across whole processes on the in-memory network: a game server seats
// the clients that arrive into matches, fills empty seats with agents after the wait, starts a match
// once its participants are spawned and gives every seat a board that only the match's players see.

#include "player/PuzzlerController.h"
#include "player/Puzzlers.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzleConfiguration.h"
#include "server/LevelManager.h"
#include "server/MatchManager.h"

#include <engine/LogCapture.h>
#include <net/NetworkObject.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"

#include <algorithm>
#include <optional>

namespace {

using testing_support::GameHarness;
using Process = GameHarness::Process;
using Sets = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kClientKey = "client-key";
constexpr const char* kServerPort = "9000";
constexpr double kMatchWait = 10;  // the shipped maxPlayerDetectionTimeout, seconds
// A local host forms its match once its player is seated and starts it after the first spawn check.
constexpr double kHostMatchStart = 7;

// Extra settings go after the defaults, so a test names only what it adds, such as useAgents set
// to false.
Sets ServerSets(Sets extra = {}) {
    Sets s = {{"useTestServer", "true"},
              {"testServerListenPort", kServerPort},
              {"serverListenAddress", "127.0.0.1"},
              {"clientAccessKey", kClientKey}};
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

Sets ClientSets() {
    return {{"useTestServer", "true"},
            {"testServerListenPort", kServerPort},
            {"mode", "BATTLE"},
            {"clientAccessKey", kClientKey}};
}

// With two seats per match, the second connected player fills a match and a third has to wait for
// the timeout.
const std::vector<std::string> kTwoSeatBattle = {"-players", "2", "-mode", "BATTLE"};

// Runs one server and its clients inside a GameHarness. StartServer has to come first: server is
// null until then, and levels, PlayerOf and AllMatches all read through it. The harness hands out
// its processes by reference, so the fixture keeps plain pointers and deletes nothing.
class Matchmaking : public ::testing::Test {
  protected:
    GameHarness h;
    Process* server = nullptr;
    std::vector<Process*> clients;

    void StartServer(Sets extra = {}) {
        server = &h.Start("server", "Server", ServerSets(std::move(extra)), kTwoSeatBattle);
        h.Seconds(0.2);
    }
    // Names count from c0 on each call and clients is not cleared, so a test calls this once, with
    // all the clients it needs.
    void Connect(int count) {
        for (int i = 0; i < count; ++i)
            clients.push_back(&h.Start("c" + std::to_string(i), "Client", ClientSets()));
        ASSERT_TRUE(h.Until([&] {
            return std::all_of(clients.begin(), clients.end(),
                               [](Process* c) { return c->net().IsConnectedClient(); });
        }));
        // The tests read the seating right after Connect, so the server gets a little more time to
        // handle the arrivals once the connections are up.
        h.Seconds(0.2);
    }

    // SharedInstance takes no world, so the server's world has to be entered first; otherwise it
    // would not be the server's manager that answers. The scope ends on return, but the reference
    // is still used by the callers.
    LevelManager& levels() {
        engine::World::Scope scope(*server->world);
        return *LevelManager::SharedInstance();
    }
    // Searches the server's records for the id the client knows itself by. The type is compared
    // too, because a client id alone does not identify a player's record. Returns null if the
    // server has no such record.
    PooledObject* PlayerOf(Process& c) {
        for (PooledObject* r : levels().pooledObjects().All()) {
            if (r->type == PoolObjectTypes::Player && r->clientId == ClientId{c.net().LocalClientId()})
                return r;
        }
        return nullptr;
    }
    // A match waits in formedMatches until it starts and is then listed with the MatchManager, so
    // only both lists together give the number of matches. Matches that have not started come
    // first in the result, so the position of a match can change when it starts.
    std::vector<Match*> AllMatches() {
        std::vector<Match*> out;
        for (Match& m : levels().formedMatches)
            out.push_back(&m);
        for (Match& m : server->world->Shared<MatchManager>()->matches)
            out.push_back(&m);
        return out;
    }
    // What the participants' root objects report once they have their match id.
    void ReportRootsActivated() {
        // An empty match id marks a player who is still queued, so such records are skipped.
        // Boards and pieces are left alone too; their flags have to come from their own reports.
        for (PooledObject* r : levels().pooledObjects().All()) {
            if ((r->type == PoolObjectTypes::Player || r->type == PoolObjectTypes::Agent) &&
                !r->matchId.empty())
                r->spawned = true;
        }
    }
    // Reads the id from the client's own copy of its root object, so a match shows here only once
    // the value has reached the client. An empty result means either no root object yet or a root
    // that is still queued.
    std::string RootMatchIdSeenBy(Process& c) {
        net::NetworkObject* root = c.net().LocalPlayerObject();
        if (!root)
            return "";
        return root->gameObject().GetComponent<Puzzlers>()->matchId.Value().str();
    }
};

// Clients a and b fill the first match on arrival while c stays queued. After 9 of the 10 seconds
// there is still one match; 1.5 seconds later the wait has run out and c gets a second match,
// completed by an agent.
TEST_F(Matchmaking, TwoSeatsAndThreeArrivalsSeatTwoAtOnceAndTheThirdWithAnAgentAfterTheWait) {
    StartServer();
    Connect(3);
    Process &a = *clients[0], &b = *clients[1], &c = *clients[2];

    auto matches = AllMatches();
    ASSERT_EQ(matches.size(), 1u) << "the second arrival fills the match";
    Match& first = *matches[0];
    ASSERT_EQ(first.players.size(), 2u);
    EXPECT_EQ(first.players[0].clientId, ClientId{a.net().LocalClientId()});
    EXPECT_EQ(first.players[1].clientId, ClientId{b.net().LocalClientId()});
    EXPECT_EQ(PlayerOf(a)->matchId, first.matchId);
    EXPECT_EQ(PlayerOf(c)->matchId, "") << "the third waits in the queue";
    EXPECT_TRUE(levels().GetPooledObjects(PoolObjectTypes::Agent, first.matchId).empty());
    EXPECT_EQ(RootMatchIdSeenBy(a), first.matchId) << "the client sees its seated root";

    h.Seconds(kMatchWait - 1);
    EXPECT_EQ(AllMatches().size(), 1u) << "no match before the wait runs out";
    h.Seconds(1.5);
    matches = AllMatches();
    ASSERT_EQ(matches.size(), 2u);
    // The first match may have started meanwhile and moved to the monitor's list.
    Match& second = *(matches[0]->matchId == first.matchId ? matches[1] : matches[0]);
    // An agent does not count among the match's players: the list holds c alone, and the agent is
    // found only as a pooled record carrying the match id.
    ASSERT_EQ(second.players.size(), 1u);
    EXPECT_EQ(second.players[0].clientId, ClientId{c.net().LocalClientId()});
    EXPECT_EQ(RootMatchIdSeenBy(c), second.matchId);
    auto agents = levels().GetPooledObjects(PoolObjectTypes::Agent, second.matchId);
    ASSERT_EQ(agents.size(), 1u) << "the empty seat takes an agent";
    // No client stands behind an agent, so its client id keeps the default value, and the id of
    // its own network object serves as the owner id.
    EXPECT_EQ(agents[0]->clientId, ClientId{});
    EXPECT_EQ(agents[0]->ownerId, ObjectId{agents[0]->networkObject->NetworkObjectId()});
    EXPECT_EQ(agents[0]->networkObject->gameObject().GetComponent<Puzzlers>()->matchId.Value().str(),
              second.matchId);
    EXPECT_TRUE(
        agents[0]->networkObject->gameObject().GetComponent<Puzzlers>()->puzzlerController()->isAgent);

    EXPECT_EQ(first.matchId.size(), 36u);
    EXPECT_NE(first.matchId, second.matchId);
    EXPECT_EQ(c.net().GetSpawnedObject(agents[0]->ownerId.value()) != nullptr, true)
        << "its player sees the agent";
    EXPECT_EQ(a.net().GetSpawnedObject(agents[0]->ownerId.value()), nullptr) << "another match does not";
}

// The record for client 999 is added before the real clients arrive, so it is first in the queue.
// If it could take a seat, it would be paired with the first real player and leave the second one
// waiting.
TEST_F(Matchmaking, AQueuedClientNotYetConnectedDoesNotKeepTwoConnectedPlayersApart) {
    StartServer();
    {
        // Admitted first, but its connection is not up yet: its record has no root object.
        engine::World::Scope scope(*server->world);
        PooledObject early;
        early.type = PoolObjectTypes::Player;
        early.clientId = ClientId{999};
        levels().AddPooledObject(early);
    }
    Connect(2);
    auto matches = AllMatches();
    ASSERT_EQ(matches.size(), 1u) << "the two connected players are seated together at once";
    EXPECT_EQ(matches[0]->players.size(), 2u);
    EXPECT_EQ(levels().pooledObjects().SeatsOf(ClientId{999}).front()->matchId, "") << "still queued";
}

// With agents switched off the second seat stays empty, yet the timeout still forms the match. The
// 10.5 seconds passed here lie just beyond the 10 second wait.
TEST_F(Matchmaking, WithoutAgentsALonePlayerIsSeatedAloneAfterTheWait) {
    StartServer({{"useAgents", "false"}});
    Connect(1);
    EXPECT_TRUE(AllMatches().empty());
    h.Seconds(kMatchWait + 0.5);
    auto matches = AllMatches();
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0]->players.size(), 1u);
    EXPECT_TRUE(levels().GetPooledObjects(PoolObjectTypes::Agent, matches[0]->matchId).empty());
}

// Follows two matches from seating to activated boards. The first starts unhindered; the second is
// held back by clearing its agent's spawned flag, which shows that one missing participant is
// enough to stop a start.
TEST_F(Matchmaking, AMatchStartsOnlyOnceItsParticipantsAreSpawnedAndThenItsBoardsActivate) {
    StartServer();
    Connect(3);
    Process &a = *clients[0], &c = *clients[2];
    h.Seconds(kMatchWait + 0.5);
    ASSERT_EQ(AllMatches().size(), 2u);
    // The ids are copied because a match changes lists when it starts; from here on, matches,
    // players and boards are all looked up by id.
    const std::string first = PlayerOf(a)->matchId, second = PlayerOf(c)->matchId;
    MatchManager& listed = *server->world->Shared<MatchManager>();
    EXPECT_NE(listed.GetMatch(first), nullptr) << "its players' roots reported themselves, so it started";

    // The agent of the second match has been reported by its player; withhold that report.
    PooledObject* agentRecord = levels().GetPooledObjects(PoolObjectTypes::Agent, second).at(0);
    EXPECT_TRUE(agentRecord->spawned);
    agentRecord->spawned = false;
    h.Seconds(6);
    // The first match has already left formedMatches, so the single entry still there is the
    // second one.
    EXPECT_EQ(levels().formedMatches.size(), 1u) << "no start while a participant is not spawned";
    ReportRootsActivated();
    ASSERT_TRUE(h.Until([&] { return levels().formedMatches.empty(); }, 6));

    ASSERT_NE(listed.GetMatch(first), nullptr) << "the first level lists the match";
    EXPECT_TRUE(listed.GetMatch(first)->started);
    {
        // Inside a's world SharedInstance yields the client's own managers, so these checks read
        // what has reached the client and not the server's state.
        engine::World::Scope scope(*a.world);
        EXPECT_NE(MatchManager::SharedInstance()->GetMatch(first), nullptr) << "the client learns the match";
        EXPECT_EQ(LevelManager::SharedInstance()->GetPooledObjects(PoolObjectTypes::Player, first).size(), 2u)
            << "the enabled client knows the players it sees";
    }

    auto boardsOf = [&](const std::string& id) {
        std::vector<Puzzle*> out;
        for (PooledObject* r : levels().GetPooledObjects(PoolObjectTypes::Puzzle, id))
            out.push_back(r->networkObject->gameObject().GetComponent<Puzzle>());
        return out;
    };
    auto firstBoards = boardsOf(first), secondBoards = boardsOf(second);
    ASSERT_EQ(firstBoards.size(), 2u) << "one board per seat";
    ASSERT_EQ(secondBoards.size(), 2u) << "the agent's seat too";
    // Boards come back in seat order, so the index equals the board's counter: a's board is number
    // 0 of the first match, and the agent's is number 1 of the second.
    for (size_t i = 0; i < firstBoards.size(); ++i) {
        EXPECT_EQ(firstBoards[i]->counter.Value(), static_cast<int>(i));
        EXPECT_EQ(firstBoards[i]->matchId.Value().str(), first);
        EXPECT_FALSE(firstBoards[i]->configuration.Value().str().empty());
    }
    // A board has two kinds of owner. owner() is the id of the seat's root object, while
    // OwnerClientId is the client that owns the network object. For an agent's seat the first is
    // the agent's root and the second is 0, the server.
    EXPECT_EQ(firstBoards[0]->owner(), PlayerOf(a)->ownerId);
    EXPECT_EQ(firstBoards[0]->networkObject()->OwnerClientId(), a.net().LocalClientId());
    const PooledObject* agent = levels().GetPooledObjects(PoolObjectTypes::Agent, second)[0];
    EXPECT_EQ(secondBoards[1]->owner(), agent->ownerId);
    EXPECT_EQ(secondBoards[1]->networkObject()->OwnerClientId(), 0u) << "an agent's board is the server's";

    // Looks up the server's board by its network id among the objects spawned on the given client;
    // null, read as false below, means that this client does not see it.
    auto sees = [](Process& p, Puzzle* board) { return p.net().GetSpawnedObject(board->NetworkObjectId()); };
    EXPECT_TRUE(sees(a, firstBoards[0]) && sees(a, firstBoards[1])) << "own and opponent's board";
    EXPECT_FALSE(sees(a, secondBoards[0]) || sees(a, secondBoards[1])) << "no board of another match";
    EXPECT_TRUE(sees(c, secondBoards[0]) && sees(c, secondBoards[1]));

    EXPECT_TRUE(h.Until(
        [&] {
            auto all = firstBoards;
            all.insert(all.end(), secondBoards.begin(), secondBoards.end());
            return std::all_of(all.begin(), all.end(), [](Puzzle* b) { return b->isActivated.Value(); });
        },
        5))
        << "every board and piece announced itself, so the level is activated";
    // The test does not set these flags itself, as ReportRootsActivated touches only players and
    // agents.
    for (PooledObject* r : levels().pooledObjects().All()) {
        if (r->type == PoolObjectTypes::Puzzle || r->type == PoolObjectTypes::PuzzlePiece) {
            EXPECT_TRUE(r->spawned);
        }
    }
}

// Calls StartMatch directly, with the query for unlocked puzzles and the loading both replaced,
// and records what the loader is asked for. With the reward mode on and the answer {3, 7}, the
// limit is 48 and the list is passed on; without an answer, the limit drops to 4 and no list is
// given.
TEST_F(Matchmaking, AMatchAsksForItsConfigurationWithTheLimitOfItsRewardState) {
    struct Case {
        const char* name;
        bool reward;
        std::optional<std::vector<std::int32_t>> unlocked;
        std::int32_t limit;
    };
    const Case cases[] = {
        {"no reward mode: the deployment's limit", false, std::nullopt, 12},
        {"reward mode, no valid answer", true, std::nullopt, 4},
        {"reward mode, unlocked puzzles", true, std::vector<std::int32_t>{3, 7}, 48},
    };
    StartServer();
    for (const Case& k : cases) {
        engine::World::Scope scope(*server->world);
        LevelManager& l = levels();
        server->setup->enableGLYX = server->setup->allowGLYXMode = k.reward;
        // When asked, the replacement answers at once, within StartMatch, so limit and list can be
        // compared as soon as that call returns.
        l.requestUnlockedPuzzles =
            [&](const Match&, std::function<void(LevelManager::UnlockedPuzzles)> done) { done(k.unlocked); };
        // Both start unset for each case. If the loader were not called, limit would stay empty
        // and match none of the expected numbers.
        std::optional<std::int32_t> limit;
        std::optional<std::vector<std::int32_t>> list;
        l.loadGameConfigurations = [&](Match&, std::int32_t p,
                                       std::optional<std::vector<std::int32_t>> puzzles) {
            limit = p;
            list = std::move(puzzles);
        };
        // A match without players will do, since the direct call passes by the seating and the
        // wait for spawned participants.
        l.formedMatches.emplace_back();
        l.StartMatch(l.formedMatches.back());
        EXPECT_EQ(limit, k.limit) << k.name;
        EXPECT_EQ(list, k.unlocked) << k.name;
    }
}

TEST_F(Matchmaking, ASeatWithoutAgentSettingsIsLeftEmptyAndLoggedAndAgentsCanBeDespawned) {
    StartServer();
    engine::World::Scope scope(*server->world);
    LevelManager& l = levels();
    // Seats count from 1 and settings from 0, so with two entries seat 2 reads agentSettings[1]
    // and seat 3 has none. The missing entry shows as a log line and no agent record, not as an
    // exception to the caller.
    l.agentSettings.resize(2);
    engine::log::Capture log;
    l.SpawnAgent("match", 3);
    EXPECT_TRUE(log.Contains("ArgumentOutOfRangeException viewerId: 3"));
    EXPECT_TRUE(l.GetPooledObjects(PoolObjectTypes::Agent, "match").empty());
    l.agentSettings[1].speed = AgentSettings::kMaxSpeed;
    l.SpawnAgent("match", 2);
    auto agents = l.GetPooledObjects(PoolObjectTypes::Agent, "match");
    ASSERT_EQ(agents.size(), 1u);
    EXPECT_EQ(agents[0]
                  ->networkObject->gameObject()
                  .GetComponent<Puzzlers>()
                  ->puzzlerController()
                  ->agentSettings.speed,
              AgentSettings::kMaxSpeed)
        << "seat 2 takes the second settings entry";
    // The network object is fetched before the despawn, because the record that leads to it is
    // removed by DespawnAgents.
    net::NetworkObject* agent = agents[0]->networkObject;
    l.DespawnAgents("match");
    EXPECT_FALSE(agent->IsSpawned());
    EXPECT_TRUE(l.GetPooledObjects(PoolObjectTypes::Agent, "match").empty());
}

// With agents off the player is alone in his match, so removing him leaves it without players and
// the match goes as well. A second removal finds no record and writes no log line.
TEST_F(Matchmaking, APlayerWhoLeavesTheQueueOrHisMatchTakesAnEmptyMatchWithHim) {
    StartServer({{"useAgents", "false"}});
    Connect(1);
    h.Seconds(kMatchWait + 0.5);
    ASSERT_EQ(AllMatches().size(), 1u);
    // The id is copied while the match exists; it is still needed for the lookup after the match
    // has gone.
    const std::string id = AllMatches()[0]->matchId;
    engine::World::Scope scope(*server->world);
    engine::log::Capture log;
    levels().RemovePlayerFromQueue(ClientId{clients[0]->net().LocalClientId()});
    EXPECT_TRUE(log.Contains("RemovePlayerFromQueue"));
    EXPECT_TRUE(levels().GetPooledObjects(PoolObjectTypes::Player, id).empty());
    EXPECT_TRUE(AllMatches().empty()) << "no player of the match remains";
    // Without clearing, the line logged by the first removal would still be found and the last
    // check would fail.
    log.Clear();
    levels().RemovePlayerFromQueue(ClientId{clients[0]->net().LocalClientId()});
    EXPECT_FALSE(log.Contains("RemovePlayerFromQueue")) << "no record: nothing happens";
}

}  // namespace

namespace {

// The host is server and player in one process, so no client connects. THREE_PLAYER gives three
// seats: the local player and two agents, each seat with a board of its own.
TEST(LocalHostMatch, TheLocalPlayerIsSeatedWithAgentsAndItsLevelIsActivated) {
    GameHarness h;
    Process& host = h.Start(
        "host", "Host", {{"useTestServer", "true"}, {"mode", "TIMED"}, {"playersPerMatch", "THREE_PLAYER"}});
    // The time for the match to start is counted from the Host scene, so the scene change is
    // awaited first.
    ASSERT_TRUE(h.Until([&] { return host.scene() == "Host"; }, 2));
    h.Seconds(kHostMatchStart);
    engine::World::Scope scope(*host.world);
    LevelManager& levels = *LevelManager::SharedInstance();
    MatchManager& matches = *MatchManager::SharedInstance();
    // A match is listed here once its first level is loaded, so finding it also shows that it has
    // started.
    ASSERT_EQ(matches.matches.size(), 1u);
    const std::string id = matches.matches.front().matchId;
    EXPECT_EQ(levels.GetPooledObjects(PoolObjectTypes::Agent, id).size(), 2u);
    auto boards = levels.GetPooledObjects(PoolObjectTypes::Puzzle, id);
    ASSERT_EQ(boards.size(), 3u);
    for (PooledObject* b : boards) {
        EXPECT_TRUE(b->spawned);
    }
    EXPECT_TRUE(h.Until(
        [&] {
            return std::all_of(boards.begin(), boards.end(), [](PooledObject* b) {
                return b->networkObject->gameObject().GetComponent<Puzzle>()->isActivated.Value();
            });
        },
        3))
        << "the host's pieces announce themselves, so its level is activated";
}

}  // namespace
