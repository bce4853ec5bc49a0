// Players who leave a running match: their records and seat go, the others play on, a match without
// human players is dissolved, and the game server reports each leaving client to its lobby on one line.

#include "core/Message.h"

#include "MatchFlowRig.h"

#include <engine/LogCapture.h>

namespace {

using namespace match_flow;

// The notice a leaving player's client is given, and a little more for the clean-up behind it.
constexpr double kCleanUp = MatchManager::kDisconnectNoticeMs / 1000.0 + 1;

// An id that tests false takes no part in the comparison. Without that guard an unset id would
// match records whose own id is also unset. It lets a caller search by client alone by passing
// ObjectId{}.
bool HasRecordOf(LevelManager& levels, ClientId clientId, ObjectId ownerId) {
    for (PooledObject* r : levels.pooledObjects().All()) {
        if (r->clientId == clientId && clientId)
            return true;
        if (r->ownerId == ownerId && ownerId)
            return true;
    }
    return false;
}

// Three seats and two players, so an agent takes the third seat once kMatchWait has passed. The
// second argument is the number of puzzles: with two of them, completing the first leads to
// another level and not to the end of the match.
TEST_F(MatchFlow, APlayerWhoLeavesMidMatchTakesHisSeatAndTheOthersPlayOn) {
    StartServer(3, 2);
    Connect(2);
    Process &a = *clients[0], &b = *clients[1];
    h().Seconds(kMatchWait + 0.5);
    const std::string id = StartOnlyMatch();
    ASSERT_TRUE(LevelActivated(id, 3));
    // Both ids are copied while b is still seated. Once he has left, PlayerOf(b) has no record to
    // read them from.
    const ClientId bClient{b.net().LocalClientId()};
    const ObjectId bOwner = PlayerOf(b)->ownerId;
    net::NetworkObject* bRoot = PlayerOf(b)->networkObject;
    ASSERT_NE(bRoot, nullptr);

    // The capture has to exist before b stops, or the log line checked further down could be
    // written before anyone listens.
    engine::log::Capture log;
    h().Stop(b);
    // The report is awaited by itself, before the kCleanUp wait. The lobby is told of the
    // departure first, and the records are checked later.
    ASSERT_TRUE(h().Until([&] { return !reportLines.empty(); }, 2));
    ASSERT_EQ(reportLines.size(), 1u);
    const Message line = Message::FromJson(reportLines[0]);
    EXPECT_EQ(line.action, MessageAction::DISCONNECT);
    EXPECT_EQ(line.scene, "Server");
    EXPECT_EQ(line.clientId, bClient.value()) << "without a lobby id, the client's own";

    h().Seconds(kCleanUp);
    EXPECT_TRUE(log.Contains("Disconnect " + std::to_string(bClient.value())));
    EXPECT_FALSE(HasRecordOf(levels(), bClient, bOwner)) << "his player, board and piece records are gone";
    Match& match = *monitor().GetMatch(id);
    ASSERT_EQ(match.players.size(), 1u);
    EXPECT_EQ(match.players[0].clientId, ClientId{a.net().LocalClientId()});
    // Three boards minus the one of b leaves two. The loop below makes sure that the missing one
    // is his and that the remaining boards are still active.
    ASSERT_EQ(match.puzzle.size(), 2u) << "the board of the player who stayed and the agent's";
    for (Puzzle* board : match.puzzle) {
        EXPECT_NE(board->owner(), bOwner);
        EXPECT_TRUE(board->isActivated.Value()) << "the others play on";
    }
    EXPECT_EQ(levels().GetPooledObjects(PoolObjectTypes::Agent, id).size(), 1u);

    // One complete board ends the level for the whole match, so the index is expected to go from 0
    // to 1. The wait is one monitor poll plus a second of margin.
    CompleteBoard(*match.puzzle[0]);
    ASSERT_TRUE(h().Until([&] { return match.currentPuzzleIndex == 1; }, kMonitorWait + 1))
        << "the level still ends";
    EXPECT_TRUE(LevelActivated(id, 2)) << "and the next one has two seats";
}

TEST_F(MatchFlow, WhenTheLastPlayerLeavesTheMatchIsDissolved) {
    StartServer(3, 2);
    Connect(1);
    Process& a = *clients[0];
    h().Seconds(kMatchWait + 0.5);
    const std::string id = StartOnlyMatch();
    ASSERT_TRUE(LevelActivated(id, 3));
    {
        // AddQueuePosition runs with the server's world as the current one. It pairs the lobby id
        // 77 with the client's network id. The report below must then carry 77, while the test
        // above, which adds no such pair, gets the network id.
        engine::World::Scope scope(*server->world);
        server->setup->AddQueuePosition({77, a.net().LocalClientId()});
    }
    std::vector<net::NetworkObject*> objects;
    // The player's own record is left out here because his root is counted separately, as the
    // final minus one in the spawn count. If 12 objects were collected, the count has to fall by
    // 13.
    for (PooledObject* r : levels().pooledObjects().InMatch(id)) {
        if (r->type != PoolObjectTypes::Player)
            objects.push_back(r->networkObject);
    }
    ASSERT_GT(objects.size(), 3u) << "two agents, three boards and their pieces";
    // Taken while the match is still running, as the figure to subtract from. After the player has
    // left, only the size of the list is used and its pointers are not followed.
    const std::size_t spawnedBefore = server->net().SpawnedObjectCount();

    h().Stop(a);
    h().Seconds(kCleanUp);
    ASSERT_EQ(reportLines.size(), 1u);
    EXPECT_EQ(Message::FromJson(reportLines[0]).clientId, 77u) << "the id the player had on the lobby";
    EXPECT_EQ(monitor().GetMatch(id), nullptr);
    EXPECT_TRUE(levels().pooledObjects().InMatch(id).empty());
    EXPECT_EQ(server->world->Shared<ScoreManager>()->GetScoreboard(id), nullptr);
    EXPECT_EQ(server->net().SpawnedObjectCount(), spawnedBefore - objects.size() - 1)
        << "agents, boards, pieces and the player's root are despawned";
    h().Seconds(kMonitorWait);  // the monitor runs on without the match
}

// The player stops before kMatchWait has passed, so he is still waiting for a seat. Agents are
// off, which keeps the newcomer's match one player short and therefore still in formedMatches when
// it is inspected.
TEST_F(MatchFlow, AQueuedPlayerWhoLeavesIsNeverSeated) {
    StartServer(2, 1, {{"useAgents", "false"}});
    Connect(1);
    Process& a = *clients[0];
    const ClientId aClient{a.net().LocalClientId()};
    h().Stop(a);
    h().Seconds(0.5);
    // He never had a root, so there is no owner id to look for. Half a second is less than
    // kCleanUp: a queued player's record does not wait for the notice time of a seated one.
    EXPECT_FALSE(HasRecordOf(levels(), aClient, ObjectId{})) << "out of the queue at once";
    Connect(1);
    h().Seconds(kMatchWait + 0.5);
    ASSERT_EQ(levels().formedMatches.size(), 1u);
    EXPECT_EQ(levels().formedMatches.front().players.size(), 1u) << "the newcomer alone";
}

TEST_F(MatchFlow, TheClientSideServicesDriveTheLocalCanvasAndPointer) {
    StartServer(2, 1);
    Connect(1);
    Process& a = *clients[0];
    // The player's root reaches its client when he is seated.
    ASSERT_TRUE(h().Until([&] { return a.net().LocalPlayerObject() != nullptr; }, kMatchWait + 1));
    // The client's world stays current for the rest of the test, apart from the nested server
    // scopes. SharedInstance() and Singleton() are therefore asked for the client's objects here.
    engine::World::Scope scope(*a.world);
    LevelManager& local = *LevelManager::SharedInstance();
    auto* root = a.net().LocalPlayerObject()->gameObject().GetComponent<Puzzlers>();
    ASSERT_NE(ui::LocalCanvas(*a.world), nullptr);
    ASSERT_EQ(ui::LocalCanvas(*a.world), ui::CanvasOf(*root)) << "the canvas of the player's own avatar";
    CanvasActions& canvas = *ui::LocalCanvas(*a.world);
    // Both lines start hidden, so a line found shown later was shown by the call under test. The
    // note must leave the action line hidden, and OnClientConnect must then show it.
    canvas.canvasActionText.Hide();
    canvas.canvasActionNotes.Hide();

    local.DisplayCanvasMessage("a note", CanvasMessageType::NOTES);
    EXPECT_EQ(canvas.canvasActionNotes.text, "a note");
    EXPECT_TRUE(canvas.canvasActionNotes.shown);
    EXPECT_FALSE(canvas.canvasActionText.shown);
    local.OnClientConnect();
    EXPECT_EQ(canvas.canvasActionText.text, "Searching...");
    EXPECT_TRUE(canvas.canvasActionText.shown);
    {
        // The nested scope ends with its block, which makes the client's world current again. The
        // first argument of Send lists the clients that receive the message.
        engine::World::Scope serverScope(*server->world);
        levels().DisplayCanvasMessageClientRpc.Send({a.net().LocalClientId()}, "Creating Match...");
    }
    h().Seconds(0.1);
    EXPECT_EQ(canvas.canvasActionText.text, "Creating Match...") << "the server's message on the action line";

    // The setting decides whether the requested lock is applied, but visibility follows the
    // requested mode alone. In the last case the lock is off and Locked is requested: the lock
    // state stays None, yet the pointer is hidden.
    struct Case {
        bool cursorLock;
        Korvel::CursorLockMode mode;
        Korvel::CursorLockMode expectedLock;
        bool visible;
    };
    using L = Korvel::CursorLockMode;
    const Case cases[] = {
        {true, L::Locked, L::Locked, false},
        {true, L::Confined, L::Confined, true},
        {true, L::None, L::None, true},
        {false, L::Locked, L::None, false},
    };
    for (const Case& k : cases) {
        // The cursor outlives a single case, so it is reset. Otherwise a value left by the case
        // before could satisfy the expectation.
        Korvel::Cursor() = {};
        a.setup->cursorLock = k.cursorLock;
        local.SetCursorLock(k.mode);
        EXPECT_EQ(Korvel::Cursor().lockState, k.expectedLock) << int(k.mode) << k.cursorLock;
        EXPECT_EQ(Korvel::Cursor().visible, k.visible) << int(k.mode) << k.cursorLock;
    }
    Menu& menu = *Menu::Singleton();
    local.OpenShopMenu();
    EXPECT_TRUE(canvas.mainCanvas.shown);
    EXPECT_TRUE(menu.redeemButton.shown && menu.puzzleBoxMenu.shown && menu.topMenu.shown &&
                menu.glyxOptions.shown);

    engine::World::Scope serverScope(*server->world);
    Korvel::Cursor() = {};
    // The setting is switched on so that it cannot be the reason for the None expected below. With
    // it on, the client in the first case did lock its pointer.
    server->setup->cursorLock = true;
    levels().SetCursorLock(L::Locked);
    EXPECT_EQ(Korvel::Cursor().lockState, L::None) << "a dedicated server has no pointer to lock";
}

// The notice is sent directly and nobody disconnects, which tests the client's half alone. The
// expected text is written out, so a change to kOpponentLeft shows up here.
TEST_F(MatchFlow, TheDisconnectNoticeBecomesTheMenuNotification) {
    StartServer(2, 1);
    Connect(1);
    Process& a = *clients[0];
    {
        engine::World::Scope scope(*server->world);
        monitor().AnnounceDisconnectClientRpc.Send({a.net().LocalClientId()}, MatchManager::kOpponentLeft);
    }
    h().Seconds(0.1);
    EXPECT_EQ(a.setup->notificationText, "Opponent has left the match");
}

// What one seated player has on the server: his seat, board and pieces.
struct Holdings {
    ObjectId owner;
    std::string matchId;
    // Counted before anyone leaves. Later counts for a player who stays must equal it exactly, so
    // a single lost piece is noticed.
    std::size_t records = 0;
};

// Seats and players give the number of matches: four players on two seats fill two matches, and
// three players on two seats also need two, the second completed by an agent.
TEST_F(MatchFlow, PlayersWhoLeaveInTurnTakeOnlyTheirOwnSeats) {
    struct Case {
        int seats;
        int players;
        std::size_t matches;
    };
    // The server spawns its scene objects first, so client ids run into other players' root ids.
    for (const Case k : {Case{3, 3, 1}, Case{4, 4, 1}, Case{2, 4, 2}, Case{2, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << k.seats << " seats, " << k.players << " players");
        Reset();
        StartServer(k.seats, 2);
        // Taken before any player connects, so it counts just what the server spawns for itself.
        // The count must return to this figure after the last player has left.
        const std::size_t spawnedAtStart = server->net().SpawnedObjectCount();
        Connect(k.players);
        h().Seconds(kMatchWait + 0.5);
        ReportRootsActivated();
        ASSERT_TRUE(h().Until(
            [&] { return levels().formedMatches.empty() && monitor().matches.size() == k.matches; }, 8));
        for (Match& m : monitor().matches)
            ASSERT_TRUE(LevelActivated(m.matchId, static_cast<size_t>(k.seats)));

        std::vector<ClientId> ids;
        std::vector<Holdings> held;
        for (Process* c : clients) {
            ids.push_back(ClientId{c->net().LocalClientId()});
            const PooledObject* seat = PlayerOf(*c);
            ASSERT_NE(seat, nullptr);
            held.push_back(
                {seat->ownerId, seat->matchId, levels().pooledObjects().ByOwner(seat->ownerId).size()});
            EXPECT_GT(held.back().records, 2u) << "a seat, a board and its pieces";
        }
        // Client ids and owner ids are different types, so their raw values are compared. The case
        // needs such an overlap: if client 5 leaves while another player's owner id is 5, a
        // clean-up that mixed the two kinds would remove the wrong player's records.
        const bool collide = std::any_of(ids.begin(), ids.end(), [&](ClientId id) {
            return std::any_of(held.begin(), held.end(),
                               [&](const Holdings& x) { return x.owner.value() == id.value(); });
        });
        ASSERT_TRUE(collide) << "some client id is another player's owner id";

        std::vector<bool> gone(clients.size(), false);
        // The test compares before it decrements, so the unsigned index runs 2, 1, 0 for three
        // clients and the body never sees a wrapped value. The last to connect leaves first.
        for (size_t leaver = clients.size(); leaver-- > 0;) {
            SCOPED_TRACE(testing::Message() << "client " << ids[leaver].value() << " leaves");
            h().Stop(*clients[leaver]);
            gone[leaver] = true;
            h().Seconds(kCleanUp);
            EXPECT_TRUE(levels().pooledObjects().SeatsOf(ids[leaver]).empty());
            EXPECT_TRUE(levels().pooledObjects().ByOwner(held[leaver].owner).empty());
            for (size_t other = 0; other < clients.size(); ++other) {
                if (gone[other])
                    continue;
                EXPECT_TRUE(clients[other]->net().IsConnectedClient()) << "client " << ids[other].value();
                EXPECT_EQ(levels().pooledObjects().ByOwner(held[other].owner).size(), held[other].records)
                    << "client " << ids[other].value() << " keeps his seat, board and pieces";
                // The notification text is not cleared between rounds, so the empty text expected
                // in the other branch requires a match that has lost nobody yet. Leaving from last
                // to first gives that as long as players are seated in the order they connected.
                if (held[other].matchId == held[leaver].matchId)
                    EXPECT_EQ(clients[other]->setup->notificationText, MatchManager::kOpponentLeft);
                else
                    EXPECT_EQ(clients[other]->setup->notificationText, "") << "another match hears nothing";
            }
        }
        EXPECT_TRUE(monitor().matches.empty());
        EXPECT_EQ(levels().pooledObjects().size(), 0u);
        EXPECT_EQ(server->net().SpawnedObjectCount(), spawnedAtStart);
    }
}

TEST_F(MatchFlow, AnOpponentsRootThatLeavesBeforeHisBoardLeavesNoDanglingRecordOnTheOthers) {
    StartServer(3, 2);
    Connect(3);
    const std::string id = StartOnlyMatch();
    ASSERT_TRUE(LevelActivated(id, 3));
    PooledObject* leaver = PlayerOf(*clients[2]);
    // A player's owner id is the object id of his root. The same value therefore finds his board
    // through ByOwner here and his root through ByObjectId on the clients. It is copied because
    // the record goes with the root.
    const ObjectId root = leaver->ownerId;
    // The board's network object is remembered before the root goes, so that it can be despawned
    // later without looking it up through its owner.
    std::vector<net::NetworkObject*> boards;
    for (PooledObject* r : levels().pooledObjects().ByOwner(root)) {
        if (r->type == PoolObjectTypes::Puzzle)
            boards.push_back(r->networkObject);
    }
    ASSERT_EQ(boards.size(), 1u);
    {
        engine::World::Scope scope(*server->world);
        leaver->networkObject->Despawn(true);  // the root first, his board a while later
    }
    h().Seconds(1);
    for (size_t c = 0; c < 2; ++c) {
        engine::World::Scope scope(*clients[c]->world);
        EXPECT_EQ(LevelManager::SharedInstance()->pooledObjects().ByObjectId(root), nullptr)
            << "client " << c << " forgets the root it no longer sees";
    }
    {
        engine::World::Scope scope(*server->world);
        // The clients now receive the despawn of a board whose owner they have already forgotten.
        // They must come through it still connected.
        boards[0]->Despawn(true);
    }
    h().Seconds(1);
    for (size_t c = 0; c < 2; ++c)
        EXPECT_TRUE(clients[c]->net().IsConnectedClient());
}

}  // namespace
