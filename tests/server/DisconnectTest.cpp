// Players who leave a running match: their records and seat go, the others play on, a match without
// human players is dissolved, and the game server reports each leaving client to its lobby on one line.

#include "core/Message.h"

#include "MatchFlowRig.h"

#include <engine/LogCapture.h>

namespace {

using namespace match_flow;

// The notice a leaving player's client is given, and a little more for the clean-up behind it.
constexpr double kCleanUp = MatchManager::kDisconnectNoticeMs / 1000.0 + 1;

bool HasRecordOf(LevelManager& levels, std::uint64_t clientId, std::uint64_t ownerId) {
    for (PooledObject* r : levels.pooledObjects().All()) {
        if (r->clientId == clientId && clientId != 0)
            return true;
        if (r->ownerId == ownerId)
            return true;
    }
    return false;
}

TEST_F(MatchFlow, APlayerWhoLeavesMidMatchTakesHisSeatAndTheOthersPlayOn) {
    StartServer(3, 2);
    Connect(2);
    Process &a = *clients[0], &b = *clients[1];
    h().Seconds(kMatchWait + 0.5);
    const std::string id = StartOnlyMatch();
    ASSERT_TRUE(LevelActivated(id, 3));
    const std::uint64_t bClient = b.net().LocalClientId(), bOwner = PlayerOf(b)->ownerId;
    net::NetworkObject* bRoot = PlayerOf(b)->networkObject;
    ASSERT_NE(bRoot, nullptr);

    engine::log::Capture log;
    h().Stop(b);
    ASSERT_TRUE(h().Until([&] { return !reportLines.empty(); }, 2));
    ASSERT_EQ(reportLines.size(), 1u);
    const Message line = Message::FromJson(reportLines[0]);
    EXPECT_EQ(line.action, MessageAction::DISCONNECT);
    EXPECT_EQ(line.scene, "Server");
    EXPECT_EQ(line.clientId, bClient) << "without a lobby id, the client's own";

    h().Seconds(kCleanUp);
    EXPECT_TRUE(log.Contains("Disconnect " + std::to_string(bClient)));
    EXPECT_FALSE(HasRecordOf(levels(), bClient, bOwner)) << "his player, board and piece records are gone";
    Match& match = *monitor().GetMatch(id);
    ASSERT_EQ(match.players.size(), 1u);
    EXPECT_EQ(match.players[0].clientId, a.net().LocalClientId());
    ASSERT_EQ(match.puzzle.size(), 2u) << "the board of the player who stayed and the agent's";
    for (Puzzle* board : match.puzzle) {
        EXPECT_NE(board->puzzleOwnerId.Value(), bOwner);
        EXPECT_TRUE(board->isActivated.Value()) << "the others play on";
    }
    EXPECT_EQ(levels().GetPooledObjects(PoolObjectTypes::Agent, id).size(), 1u);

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
        engine::World::Scope scope(*server->world);
        server->setup->AddQueuePosition({77, a.net().LocalClientId()});
    }
    std::vector<net::NetworkObject*> objects;
    for (PooledObject* r : levels().pooledObjects().InMatch(id)) {
        if (r->type != PoolObjectTypes::Player)
            objects.push_back(r->networkObject);
    }
    ASSERT_GT(objects.size(), 3u) << "two agents, three boards and their pieces";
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

TEST_F(MatchFlow, AQueuedPlayerWhoLeavesIsNeverSeated) {
    StartServer(2, 1, {{"useAgents", "false"}});
    Connect(1);
    Process& a = *clients[0];
    const std::uint64_t aClient = a.net().LocalClientId();
    h().Stop(a);
    h().Seconds(0.5);
    EXPECT_FALSE(HasRecordOf(levels(), aClient, 0)) << "out of the queue at once";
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
    engine::World::Scope scope(*a.world);
    LevelManager& local = *LevelManager::SharedInstance();
    auto* root = a.net().LocalPlayerObject()->gameObject().GetComponent<Puzzlers>();
    ASSERT_NE(local.canvasActions(), nullptr);
    ASSERT_EQ(local.canvasActions(), root->canvasActions()) << "the canvas of the player's own avatar";
    CanvasActions& canvas = *local.canvasActions();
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
        engine::World::Scope serverScope(*server->world);
        levels().DisplayCanvasMessageClientRpc.Send({a.net().LocalClientId()}, "Creating Match...");
    }
    h().Seconds(0.1);
    EXPECT_EQ(canvas.canvasActionText.text, "Creating Match...") << "the server's message on the action line";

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
    server->setup->cursorLock = true;
    levels().SetCursorLock(L::Locked);
    EXPECT_EQ(Korvel::Cursor().lockState, L::None) << "a dedicated server has no pointer to lock";
}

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

}  // namespace
