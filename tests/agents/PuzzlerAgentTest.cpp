// Agents bring their held pieces home through the agent's action path.

#include "AgentRig.h"

#include "player/AgentSteering.h"
#include "player/PuzzlerAgent.h"

#include <agents/Academy.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace agents_test;
using namespace puzzle_test;

namespace {

// A policy that decides each agent's action from its observation.
class FunctionPolicy : public agents::Policy {
  public:
    explicit FunctionPolicy(std::function<engine::Vector2(const AgentObservation&)> f) : f_(std::move(f)) {}
    void Decide(std::span<const agents::DecisionRequest> requests, std::span<const float> obs,
                std::span<float> actions) override {
        for (size_t i = 0; i < requests.size(); ++i) {
            const AgentObservation o{{obs[i * 4], obs[i * 4 + 1], obs[i * 4 + 2]}, obs[i * 4 + 3]};
            const engine::Vector2 a = f_(o);
            actions[i * 2] = a.x;
            actions[i * 2 + 1] = a.y;
        }
    }

  private:
    std::function<engine::Vector2(const AgentObservation&)> f_;
};

TEST(AgentActions, ActionsAreClampedScaledBySpeedAndRoundedDown) {
    struct Case {
        float action, speed, delta;
    };
    const Case cases[] = {
        {0.3f, 4.5f, 1}, {-0.3f, 4.5f, -2}, {1, 4.5f, 4}, {1.7f, 4.5f, 4},
        {-5, 4.5f, -5},  {0, 4.5f, 0},      {1, 12, 12},  {-0.01f, 12, -1},
    };
    for (const Case& c : cases) {
        const engine::Vector2 d = AgentSteering::ActionToDelta({c.action, -c.action}, c.speed);
        EXPECT_EQ(d.x, c.delta) << c.action << " at speed " << c.speed;
        EXPECT_EQ(d.y, std::floor(c.speed * std::clamp(-c.action, -1.0f, 1.0f))) << c.action;
    }
}

TEST(AgentActions, SteeringHomeUsesTheWholeActionRangeInTheBoardPlane) {
    struct Case {
        engine::Vector3 direction;
        engine::Vector2 action;
    };
    const Case cases[] = {
        {{0.6f, -0.8f, 0}, {0.75f, -1}},
        {{0, 0.5f, -0.866f}, {0, 1}},  // depth never steers
        {{0, 0, 0}, {0, 0}},           // at home
    };
    for (const Case& c : cases) {
        const engine::Vector2 a = AgentSteering::SteerHome({c.direction, 1});
        EXPECT_NEAR(a.x, c.action.x, 1e-6f);
        EXPECT_NEAR(a.y, c.action.y, 1e-6f);
    }
}

class AgentSeat : public ::testing::Test {
  protected:
    testing_support::NetHarness h{0, SetUpWorld};
    void SetUp() override { ASSERT_TRUE(h.StartServer()); }

    struct Seated {
        Owner* owner;
        PuzzlerController* controller;
        PuzzlePiece* piece;
        PuzzlerAgent* agent;
    };
    // Scope must be the server.
    Seated SeatAgent(MatchRig& rig, float speed, engine::Vector2 offset) {
        Owner& agent = rig.Seat(0, speed);
        rig.SpawnBoards(OnePuzzle(kBoard));
        h.Frame();
        agent.board->isActivated = true;
        h.Seconds(kSettleSeconds);
        PuzzlePiece* piece = FirstKnockedOut(*agent.board);
        auto* controller = agent.root->gameObject().GetComponent<PuzzlerController>();
        Hold(*piece, *controller, agent.ownerId, offset);
        auto& learner = agent.root->gameObject().AddComponent<PuzzlerAgent>();
        return {&agent, controller, piece, &learner};
    }
};

TEST_F(AgentSeat, AgentBringsItsPieceHomeAndSnapsItOnlyWhenClose) {
    struct Case {
        float speed;
        double maxSeconds;
    };
    // At 4.5 a full action moves a piece about 0.16 units a second on each axis; at 12 about 3.5.
    const Case cases[] = {{4.5f, 40}, {12, 3}};
    const engine::Vector2 offset{3, -2};
    for (const Case& c : cases) {
        engine::World::Scope scope(h.server());
        MatchRig rig(h.server(), Mode::NORMAL);
        Seated s = SeatAgent(rig, c.speed, offset);
        PuzzlePiece& piece = *s.piece;
        ASSERT_FALSE(piece.inPosition.Value());
        float distanceAtSnap = -1;
        auto watch = piece.inPosition.OnValueChanged.Subscribe([&](bool, bool now) {
            if (now)
                distanceAtSnap = PlaneDistance(piece);
        });
        // One physics step moves at most a full action's drag; rounding down makes -1 the longer one.
        const float step = h.server().time().fixedDeltaTime;
        const float fullDrag = std::ceil(c.speed) * std::sqrt(2.0f);
        const float maxStep =
            fullDrag * c.speed * PuzzlePiece::kMoveScale * step * std::min(1.0f, c.speed * step) + 1e-4f;
        float last = PlaneDistance(piece);
        float largestStep = 0;
        const double started = h.server().time().time;
        const bool home = h.Until(
            [&] {
                const float now = PlaneDistance(piece);
                if (!piece.inPosition.Value())
                    largestStep = std::max(largestStep, std::abs(last - now));
                last = now;
                return piece.inPosition.Value();
            },
            c.maxSeconds);
        EXPECT_TRUE(home) << "speed " << c.speed << ": still " << PlaneDistance(piece) << " from home";
        EXPECT_GT(distanceAtSnap, 0) << "the piece travelled to its slot";
        EXPECT_LE(distanceAtSnap, PuzzlePiece::kSnapDistance) << "dropped before it was close";
        EXPECT_LE(largestStep, maxStep) << "moves at the agent's speed";
        EXPECT_FALSE(piece.pieceEnabled);
        EXPECT_GT(h.server().time().time - started, 0);
        s.controller->puzzlePiece = nullptr;
    }
}

TEST_F(AgentSeat, AReplacedDecisionDrivesThePieceThroughTheSamePath) {
    engine::World::Scope scope(h.server());
    MatchRig rig(h.server(), Mode::NORMAL);
    Seated s = SeatAgent(rig, 12, {0, 0.9f});
    int decisions = 0;
    auto policy = std::make_shared<FunctionPolicy>([&](const AgentObservation& o) {
        ++decisions;
        EXPECT_NEAR(o.distance,
                    engine::Vector3::Distance(s.piece->transform().localPosition(),
                                              s.piece->startingPosition.Value()),
                    1e-4f);
        return engine::Vector2{1, 0};  // sideways only: never reaches the slot above
    });
    agents::Academy::Of(h.server()).SetPolicy(s.agent->behavior.behaviorName, policy);
    const engine::Vector3 before = s.piece->transform().localPosition();
    h.Seconds(0.5);
    const engine::Vector3 after = s.piece->transform().localPosition();
    EXPECT_GT(decisions, 0);
    EXPECT_GT(after.x, before.x);
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_FALSE(s.piece->inPosition.Value()) << "0.9 above its slot, the piece does not snap";
}

TEST_F(AgentSeat, APieceDestroyedWhileHeldIsLetGo) {
    engine::World::Scope scope(h.server());
    MatchRig rig(h.server(), Mode::NORMAL);
    Seated s = SeatAgent(rig, 12, {2, 0});
    int decisions = 0;
    auto policy = std::make_shared<FunctionPolicy>([&](const AgentObservation& o) {
        ++decisions;
        return AgentSteering::SteerHome(o);
    });
    agents::Academy::Of(h.server()).SetPolicy(s.agent->behavior.behaviorName, policy);
    h.Seconds(0.1);
    ASSERT_GT(decisions, 0);
    // A level change destroys the old board's pieces before the selector lets go of the held one.
    h.server().Destroy(s.piece->gameObject());
    h.Frame();
    decisions = 0;
    h.Seconds(0.2);
    EXPECT_EQ(decisions, 0);
}

TEST(AgentOwnership, AProcessThatDoesNotOwnTheAgentLeavesItsPieceAlone) {
    testing_support::NetHarness h{1, SetUpWorld};
    ASSERT_TRUE(h.StartServer());
    ASSERT_TRUE(h.ConnectAll());
    std::uint64_t agentRootId = 0, pieceId = 0;
    {
        engine::World::Scope scope(h.server());
        MatchRig rig(h.server(), Mode::NORMAL);
        rig.Seat(h.clientNet(0).LocalClientId());
        Owner& agent = rig.Seat(0, 12);
        rig.SpawnBoards(OnePuzzle(kBoard));
        rig.levels().EnableMatchVisibility(rig.match().matchId);
        h.Frame();
        agent.board->isActivated = true;
        h.Seconds(kSettleSeconds);
        agentRootId = agent.ownerId;
        pieceId = FirstKnockedOut(*agent.board)->NetworkObjectId();
    }
    net::NetworkObject* root = h.clientNet(0).GetSpawnedObject(agentRootId);
    net::NetworkObject* pieceCopy = h.clientNet(0).GetSpawnedObject(pieceId);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(pieceCopy, nullptr);
    PuzzlePiece& piece = *pieceCopy->gameObject().GetComponent<PuzzlePiece>();
    {
        engine::World::Scope scope(h.client(0));
        auto& controller = *root->gameObject().GetComponent<PuzzlerController>();
        controller.isAgent = true;
        Hold(piece, controller, agentRootId, {2, 0});
        root->gameObject().AddComponent<PuzzlerAgent>();
    }
    const float before = PlaneDistance(piece);
    h.Seconds(1);
    EXPECT_FLOAT_EQ(PlaneDistance(piece), before) << "only the server moves an agent's piece";
}

}  // namespace
