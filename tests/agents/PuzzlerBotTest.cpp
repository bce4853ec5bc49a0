// The bot plays the local player's seat on a client through the drag and drop path of a human.

#include "AgentRig.h"
#include "puzzle/MatchEvents.h"

#include "player/PuzzlerBot.h"

#include <engine/LogCapture.h>

#include <gtest/gtest.h>

using namespace agents_test;
using namespace puzzle_test;

namespace {

// Sees the held piece each frame just before the bot does (it is made first, so it updates first): the
// last distance it saw while the piece followed input is where the bot let go.
class DropProbe : public engine::Component {
  public:
    PuzzlePiece* piece = nullptr;
    float distance = -1;
    void Update() override {
        if (piece && piece->pieceEnabled)
            distance = PlaneDistance(*piece);
    }
};

class BotSeat : public ::testing::Test {
  protected:
    testing_support::NetHarness h{1, SetUpWorld};
    PuzzlePiece* serverPiece = nullptr;
    PuzzlePiece* clientPiece = nullptr;
    PuzzlerController* controller = nullptr;
    PuzzlerBot* bot = nullptr;
    DropProbe* probe = nullptr;
    std::unique_ptr<MatchRig> rig;

    void SetUp() override {
        ASSERT_TRUE(h.StartServer());
        ASSERT_TRUE(h.ConnectAll());
        std::uint64_t ownerId = 0;
        {
            engine::World::Scope scope(h.server());
            rig = std::make_unique<MatchRig>(h.server(), Mode::NORMAL);
            Owner& player = rig->Seat(h.clientNet(0).LocalClientId());
            rig->SpawnBoards(OnePuzzle(kBoard));
            rig->levels().EnableMatchVisibility(rig->match().matchId);
            ownerId = player.ownerId;
            h.Frame();
            player.board->isActivated = true;
        }
        h.Seconds(kSettleSeconds);
        {
            engine::World::Scope scope(h.server());
            serverPiece = FirstKnockedOut(*rig->owners()[0]->board);
        }
        ASSERT_NE(serverPiece, nullptr);
        net::NetworkObject* copy = h.clientNet(0).GetSpawnedObject(serverPiece->NetworkObjectId());
        ASSERT_NE(copy, nullptr);
        clientPiece = copy->gameObject().GetComponent<PuzzlePiece>();
        net::NetworkObject* root = h.clientNet(0).LocalPlayerObject();
        ASSERT_NE(root, nullptr);
        controller = root->gameObject().GetComponent<PuzzlerController>();
        engine::World::Scope scope(h.client(0));
        Hold(*clientPiece, *controller, ownerId, {-4, 3});
        probe = &h.client(0).CreateObject("Probe").AddComponent<DropProbe>();
        probe->piece = clientPiece;
        bot = &h.client(0).CreateObject("Bot").AddComponent<PuzzlerBot>();
    }
};

TEST_F(BotSeat, BotDragsItsPieceHomeAtAHumanPaceAndDropsItIn) {
    // A careful player: lets go well inside the snap distance, so an early drop would show.
    bot->pace.dropDistance = 0.1f;
    bot->pace.aimNoise = 0.05f;
    const float start = PlaneDistance(*clientPiece);
    h.Seconds(bot->pace.reactionDelay * 0.9);
    EXPECT_FLOAT_EQ(PlaneDistance(*clientPiece), start) << "a player takes a moment to react";

    const float step = h.client(0).time().fixedDeltaTime;
    const float ppu = PuzzlerBot::PixelsPerUnit(controller->speed(), step);
    // Rounding adds at most a pixel an axis to the capped drag and its tremor.
    const float maxStep = (bot->pace.dragSpeed + 2 * (bot->pace.dragJitter + 1)) / ppu;
    float last = PlaneDistance(*clientPiece);
    float largestStep = 0;
    const bool placed = h.Until(
        [&] {
            const float now = PlaneDistance(*clientPiece);
            if (clientPiece->pieceEnabled) {
                largestStep = std::max(largestStep, std::abs(last - now));
                last = now;
            }
            return serverPiece->inPosition.Value();
        },
        5);
    EXPECT_TRUE(placed) << "still " << PlaneDistance(*clientPiece) << " from its slot";
    EXPECT_LE(largestStep, maxStep);
    EXPECT_GE(probe->distance, 0);
    EXPECT_LE(probe->distance, bot->pace.dropDistance) << "dropped only once close";
    EXPECT_EQ(clientPiece->transform().localPosition(), clientPiece->startingPosition.Value());
    EXPECT_FALSE(h.client(0).QuitRequested());
}

TEST_F(BotSeat, BotLogsTheGameOverTextsOnceAndLeaves) {
    engine::log::Capture capture;
    {
        engine::World::Scope scope(h.client(0));
        // As the level manager asks the screen for the game-over display.
        MatchEvents::Of(h.client(0))
            .gameOver.Invoke("Game Over", "You Win 1 GLYX :)\nSign in to start earning rewards!");
    }
    h.Seconds(0.2);
    EXPECT_EQ(
        capture.Count("bot result: \"Game Over\" \"You Win 1 GLYX :) Sign in to start earning rewards!\""),
        1u);
    EXPECT_TRUE(h.client(0).QuitRequested());
    EXPECT_EQ(h.client(0).application().exitCode, 0);
}

// The server ends the bot's connection; the client's copies go with it.
void CloseConnection(testing_support::NetHarness& h, DropProbe& probe) {
    probe.piece = nullptr;
    h.Seconds(0.1);
    engine::World::Scope scope(h.server());
    h.serverNet().DisconnectClient(h.clientNet(0).LocalClientId());
}

TEST_F(BotSeat, BotWhoseConnectionClosesWithoutAResultLeavesWithAnErrorAtOnce) {
    CloseConnection(h, *probe);
    ASSERT_TRUE(h.Until([&] { return h.client(0).QuitRequested(); }, 0.5));
    EXPECT_EQ(h.client(0).application().exitCode, PuzzlerBot::kExitNoResult);
    EXPECT_FALSE(bot->result().has_value() && !bot->result()->empty());
}

TEST_F(BotSeat, InTheLobbysHandOverTheBotWaitsAWhileForItsGameServer) {
    h.client(0).DontDestroyOnLoad(bot->gameObject());
    h.client(0).scenes().Register("Lobby", [](engine::World&) {});
    h.client(0).scenes().LoadScene("Lobby");
    CloseConnection(h, *probe);
    h.Seconds(PuzzlerBot::kReconnectGrace / 2);
    EXPECT_FALSE(h.client(0).QuitRequested()) << "a hand-over to a game server takes a moment";
    ASSERT_TRUE(h.Until([&] { return h.client(0).QuitRequested(); }, PuzzlerBot::kReconnectGrace));
    EXPECT_EQ(h.client(0).application().exitCode, PuzzlerBot::kExitNoResult);
}

}  // namespace
