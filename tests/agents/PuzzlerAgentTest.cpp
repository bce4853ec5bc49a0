// Agents bring their held pieces home through the agent's action path.

#include "AgentRig.h"

#include "player/AgentSteering.h"
#include "player/LevelEpisodes.h"
#include "player/PuzzlePieceSelectors.h"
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
    // Takes any callable, so a test can count calls or check observations inside the policy
    // itself; the callable runs once per request in Decide.
    explicit FunctionPolicy(std::function<engine::Vector2(const AgentObservation&)> f) : f_(std::move(f)) {}
    // Both spans are flat and in request order: four floats in per request (direction x, y, z,
    // then distance) and two out. Request 1, for instance, reads obs[4] to obs[7] and writes
    // actions[2] and actions[3]. A change to the observation or action size has to be made in
    // these strides too.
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
    // The delta is floor(speed x clamped action), so equal actions of opposite sign differ: 0.3 x
    // 4.5 = 1.35 gives 1, while -1.35 gives -2. Likewise 1.7 is clamped to 1 and gives 4, -5 is
    // clamped to -1 and gives -5, and even -0.01 at speed 12 gives -1.
    const Case cases[] = {
        {0.3f, 4.5f, 1}, {-0.3f, 4.5f, -2}, {1, 4.5f, 4}, {1.7f, 4.5f, 4},
        {-5, 4.5f, -5},  {0, 4.5f, 0},      {1, 12, 12},  {-0.01f, 12, -1},
    };
    for (const Case& c : cases) {
        // The y axis gets the negated action, so each row checks both signs and would show the two
        // axes being mixed up.
        const engine::Vector2 d = AgentSteering::ActionToDelta({c.action, -c.action}, c.speed);
        EXPECT_EQ(d.x, c.delta) << c.action << " at speed " << c.speed;
        EXPECT_EQ(d.y, std::floor(c.speed * std::clamp(-c.action, -1.0f, 1.0f))) << c.action;
    }
}

TEST(AgentActions, SteeringHomeDrivesEachAxisAtFullSpeedUntilItIsHome) {
    struct Case {
        engine::Vector3 direction;
        float distance;
        engine::Vector2 action;
    };
    // The offset on an axis is direction times distance. In the third row that is 0.008 and 0.006,
    // small enough to count as home, whereas 0.6 and -0.8 in the first row give a full 1 and -1
    // rather than a proportional action.
    const Case cases[] = {
        {{0.6f, -0.8f, 0}, 1, {1, -1}},
        {{0, 0.5f, -0.866f}, 1, {0, 1}},   // depth never steers
        {{0.8f, 0.6f, 0}, 0.01f, {0, 0}},  // both axes within the tolerance
        {{0, 0, 0}, 0, {0, 0}},            // at home
    };
    for (const Case& c : cases) {
        const engine::Vector2 a = AgentSteering::SteerHome({c.direction, c.distance});
        EXPECT_EQ(a.x, c.action.x);
        EXPECT_EQ(a.y, c.action.y);
    }
}

class AgentSeat : public ::testing::Test {
  protected:
    // Zero clients: the server is the only process, and it moves the agents' pieces.
    testing_support::NetHarness h{0, SetUpWorld};
    void SetUp() override { ASSERT_TRUE(h.StartServer()); }

    // Plain pointers to objects the World and the rig hold; they own nothing and must not be used
    // once the piece, the seat or the rig is gone.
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
        // Pieces are knocked out only after activation, so the search for one has to wait until
        // the board has settled.
        h.Seconds(kSettleSeconds);
        PuzzlePiece* piece = FirstKnockedOut(*agent.board);
        auto* controller = agent.root->gameObject().GetComponent<PuzzlerController>();
        Hold(*piece, *controller, agent.ownerId, offset);
        // The agent is added last, with the piece already in the controller's hand, and no frame
        // runs before the return. A test can therefore still change the policy or the piece ahead
        // of the agent's first step.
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
    // Both axes are driven at once, so the longer one sets the time: 3 units at 0.16 a second take
    // about 19 seconds, at 3.5 less than one. The limits of 40 and 3 seconds leave room for slower
    // progress without letting a stuck piece pass.
    const engine::Vector2 offset{3, -2};
    for (const Case& c : cases) {
        engine::World::Scope scope(h.server());
        MatchRig rig(h.server(), Mode::NORMAL);
        Seated s = SeatAgent(rig, c.speed, offset);
        PuzzlePiece& piece = *s.piece;
        ASSERT_FALSE(piece.inPosition.Value());
        // Stays at -1 if the piece is not placed, which then fails the check for a positive
        // distance below.
        float distanceAtSnap = -1;
        // The distance is taken inside the change callback, while the piece is still off its slot.
        // Read after the wait, it could no longer tell an early drop from a close one.
        auto watch = piece.inPosition.OnValueChanged.Subscribe([&](bool, bool now) {
            if (now)
                distanceAtSnap = PlaneDistance(piece);
        });
        // One physics step moves at most a full action's drag; rounding down makes -1 the longer one.
        const float step = h.server().time().fixedDeltaTime;
        const float fullDrag = std::ceil(c.speed) * std::sqrt(2.0f);
        // Speed counts three times: in the drag, as a factor, and in the last term while speed x
        // step is below 1. That is why going from 4.5 to 12 speeds a piece up about 21 times:
        // whole drags of 12 against 4, times (12 / 4.5) squared. The small constant absorbs float
        // error.
        const float maxStep =
            fullDrag * c.speed * PuzzlePiece::kMoveScale * step * std::min(1.0f, c.speed * step) + 1e-4f;
        float last = PlaneDistance(piece);
        float largestStep = 0;
        const double started = h.server().time().time;
        const bool home = h.Until(
            [&] {
                const float now = PlaneDistance(piece);
                // The snap itself may jump the rest of the way to the slot, so the step that
                // places the piece is left out of the measurement. The change in distance to the
                // slot is at most the distance moved, so it can be held against maxStep.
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
        // The harness outlives this iteration but the rig does not, so the controller's plain
        // pointer to the piece is cleared before the next case seats a new agent.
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
        // The observed distance is the full one in three dimensions, including the kSelectedDepth
        // by which Hold lifts the piece off the board. PlaneDistance would be the wrong measure
        // here.
        EXPECT_NEAR(o.distance,
                    engine::Vector3::Distance(s.piece->transform().localPosition(),
                                              s.piece->startingPosition.Value()),
                    1e-4f);
        return engine::Vector2{1, 0};  // sideways only: never reaches the slot above
    });
    // The policy is looked up by behavior name, so it answers for agents under that name. Setting
    // it before any frame runs means the first decision is already this one.
    agents::Academy::Of(h.server()).SetPolicy(s.agent->behavior.behaviorName, policy);
    const engine::Vector3 before = s.piece->transform().localPosition();
    h.Seconds(0.5);
    const engine::Vector3 after = s.piece->transform().localPosition();
    EXPECT_GT(decisions, 0);
    EXPECT_GT(after.x, before.x);
    // An unchanged y shows that the replaced action alone moved the piece: steering home would
    // have pulled it down by 0.9.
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
    // At about 3.5 units a second the piece covers some 0.35 of its 2 units here, so it is still
    // held, not yet placed, when it is destroyed.
    h.Seconds(0.1);
    // Without this, zero decisions at the end could just mean that the policy was not being asked
    // at all.
    ASSERT_GT(decisions, 0);
    // A level change destroys the old board's pieces before the selector lets go of the held one.
    h.server().Destroy(s.piece->gameObject());
    // Lets the destruction take effect before the count restarts. The controller's pointer is
    // deliberately not cleared by the test: the agent has to cope with a held piece that is gone.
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
        // The client can look up its copies of the agent's root and piece below only if the match
        // is visible to it.
        rig.levels().EnableMatchVisibility(rig.match().matchId);
        h.Frame();
        agent.board->isActivated = true;
        h.Seconds(kSettleSeconds);
        // Only ids leave this block, because the client has its own copies of these objects. The
        // owner id also serves as the network object id of the seat's root.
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
        // The client's copy is given all an agent needs, the flag, a held piece and the component,
        // so that ownership is the one thing left to stop it.
        controller.isAgent = true;
        Hold(piece, controller, agentRootId, {2, 0});
        root->gameObject().AddComponent<PuzzlerAgent>();
    }
    const float before = PlaneDistance(piece);
    // At speed 12 a full action would cover the 2 units in under a second, so an agent acting here
    // would plainly show.
    h.Seconds(1);
    EXPECT_FLOAT_EQ(PlaneDistance(piece), before) << "only the server moves an agent's piece";
}

}  // namespace

// ------------ rewards, episodes and the heuristic's drag ------------

namespace {

// Answers with no movement and records what the agents were asked and told.
class RecordingPolicy : public agents::Policy {
  public:
    std::vector<float> rewards;  // one per decision
    std::vector<agents::EpisodeEnd> ends;
    // Rewards are appended in request order. With a single agent the index is the number of its
    // decision, which the tests rely on when they read rewards[0], [1] and [2].
    void Decide(std::span<const agents::DecisionRequest> requests, std::span<const float>,
                std::span<float> actions) override {
        for (const auto& r : requests)
            rewards.push_back(r.reward);
        // Zero actions keep a piece where the test put it, so whether it snaps depends on the
        // starting offset alone.
        std::fill(actions.begin(), actions.end(), 0.0f);
    }
    void EpisodeEnded(const agents::EpisodeEnd& e) override { ends.push_back(e); }
};

// Level progression as the agent sees it, without a level to change.
class StubEpisodes : public LevelEpisodes {
  public:
    bool complete = false;
    std::vector<std::uint64_t> nextLevels;
    bool EpisodeComplete(std::uint64_t) const override { return complete; }
    // Clearing the flag is what keeps one completion from ending an episode on each following
    // step.
    void ClearEpisodeComplete(std::uint64_t) override { complete = false; }
    // Only records the request; the board and its pieces stay as they are, so a test can still
    // inspect them afterwards.
    void NextLevel(std::uint64_t ownerId) override { nextLevels.push_back(ownerId); }
};

class AgentRewards : public AgentSeat {
  protected:
    std::shared_ptr<RecordingPolicy> policy = std::make_shared<RecordingPolicy>();
    StubEpisodes episodes;
    // Optional so that Start can run once per case: emplace destroys the previous rig before it
    // builds the next. As a member of the derived fixture it is also destroyed before the harness
    // it refers to.
    std::optional<MatchRig> rig;

    Seated Start(engine::Vector2 offset, Korvel::GameManager::TrainingMode mode) {
        engine::World::Scope scope(h.server());
        // Set before the rig and the agent exist, so that both are built and run under the mode
        // being tested.
        Korvel::GameManager::trainingMode() = mode;
        rig.emplace(h.server(), Mode::NORMAL);
        Seated s = SeatAgent(*rig, 4.5f, offset);
        // SeatAgent runs no frame after adding the agent, so the recorder and the stub are in
        // place for its first step and rewards[0] is its first reward.
        agents::Academy::Of(h.server()).SetPolicy(s.agent->behavior.behaviorName, policy);
        h.server().SetShared<LevelEpisodes>(&episodes);
        return s;
    }
    // The World holds a plain pointer to the stub, and the stub, a member of this class, is
    // destroyed before the harness in the base class. The pointer has to be withdrawn first.
    void TearDown() override { h.server().ClearShared<LevelEpisodes>(&episodes); }
    void Steps(int n) {
        // Each frame is as long as the default fixed step, so n frames stand for n physics steps.
        // Tests run a step or more beyond the rewards they read, such as four steps for three
        // rewards.
        for (int i = 0; i < n; ++i)
            h.Frame(engine::Time::kDefaultFixedDeltaTime);
    }
};

TEST_F(AgentRewards, TheStepRewardFollowsTheSnapAndTheBoundary) {
    struct Case {
        const char* name;
        engine::Vector2 offset;
        bool boundaryHit;
        float first;
    };
    // An offset of 0.3 is close enough to snap on the first step and 3 is not. The middle row
    // differs from the first only in the boundary flag, so the flag alone accounts for the lost
    // snap reward.
    const Case cases[] = {
        {"snaps", {0.3f, 0}, false, PuzzlerAgent::kSnapReward},
        {"snaps against the boundary", {0.3f, 0}, true, PuzzlerAgent::kStepReward},
        {"far from home", {3, 0}, false, PuzzlerAgent::kStepReward},
    };
    for (const Case& c : cases) {
        // One recorder serves all the cases, so the rewards of the previous case must go before
        // the indices below mean anything.
        policy->rewards.clear();
        Seated s = Start(c.offset, Korvel::GameManager::TrainingMode::DISABLED);
        s.piece->boundaryHit = c.boundaryHit;
        Steps(4);
        ASSERT_GE(policy->rewards.size(), 3u) << c.name;
        EXPECT_FLOAT_EQ(policy->rewards[0], c.first) << c.name;
        // Snapped in, the piece waits for the next: every further step costs.
        EXPECT_FLOAT_EQ(policy->rewards[1], PuzzlerAgent::kStepReward) << c.name;
        EXPECT_FLOAT_EQ(policy->rewards[2], PuzzlerAgent::kStepReward) << c.name;
        engine::World::Scope scope(h.server());
        s.controller->puzzlePiece = nullptr;
        // The recorder is detached before the agent is destroyed, and the frame after that
        // completes the destruction, so the next case starts with one agent and one board.
        agents::Academy::Of(h.server()).SetPolicy(s.agent->behavior.behaviorName, nullptr);
        h.server().Destroy(s.agent->gameObject());
        h.Frame();
    }
}

TEST_F(AgentRewards, WithoutAPieceNothingIsObservedActedOnOrRewarded) {
    Seated s = Start({3, 0}, Korvel::GameManager::TrainingMode::DISABLED);
    Steps(2);
    const size_t decided = policy->rewards.size();
    ASSERT_GT(decided, 0u);
    {
        engine::World::Scope scope(h.server());
        // The piece itself still exists and is only no longer held, so the test can watch that it
        // does not move.
        s.controller->puzzlePiece = nullptr;
    }
    const engine::Vector3 at = s.piece->transform().localPosition();
    Steps(5);
    EXPECT_EQ(policy->rewards.size(), decided) << "no decision, and no transition of zeros";
    EXPECT_FLOAT_EQ(s.agent->StepReward(), 0);
    engine::World::Scope scope(h.server());
    // Calls the action path directly, past the decision that is no longer asked for. The step
    // after it gives any movement wrongly stored on the piece the chance to show.
    s.agent->ApplyAction({1, 1});
    Steps(1);
    EXPECT_EQ(s.piece->transform().localPosition(), at);
}

TEST_F(AgentRewards, TheHeuristicAppliesEachDragOnce) {
    Seated s = Start({3, 0}, Korvel::GameManager::TrainingMode::DISABLED);
    engine::World::Scope scope(h.server());
    PuzzlerAgent& agent = *s.agent;
    agent.heuristicOnly = true;
    // The same direction as the drag used below. That nothing moves on the first call shows that
    // in heuristic mode the action passed in is not enough by itself.
    float action[] = {1, 0};
    agent.OnActionReceived({action});
    EXPECT_EQ(s.piece->m_move, engine::Vector3::zero()) << "no drag yet: the piece stays";
    agent.OnDragAction(PuzzlerAgent::DragPhase::Performed, {1, 0});
    agent.OnActionReceived({action});
    EXPECT_EQ(s.piece->m_move.x, 4) << "applied: floor(4.5 x 1)";
    // No frame runs in this test, so the stored movement is cleared by hand; otherwise the 4 from
    // the first drag would hide whether the second call applied it again.
    s.piece->m_move = engine::Vector3::zero();
    agent.OnActionReceived({action});
    EXPECT_EQ(s.piece->m_move, engine::Vector3::zero()) << "the same drag is not applied twice";
    agent.OnDragAction(PuzzlerAgent::DragPhase::Performed, {0, 1});
    // The cancel arrives before the drag was applied, so the pending {0, 1} must be dropped and
    // not merely followed by an empty drag.
    agent.OnDragAction(PuzzlerAgent::DragPhase::Canceled, {});
    agent.OnActionReceived({action});
    EXPECT_EQ(s.piece->m_move, engine::Vector3::zero()) << "a canceled drag moves nothing";
}

TEST_F(AgentRewards, OnlyTrainingEndsEpisodesWhenTheLevelsGoRound) {
    struct Case {
        Korvel::GameManager::TrainingMode mode;
        int episodes;
    };
    const Case cases[] = {{Korvel::GameManager::TrainingMode::DISABLED, 0},
                          {Korvel::GameManager::TrainingMode::PUZZLE, 1}};
    for (const Case& c : cases) {
        policy->ends.clear();
        episodes.nextLevels.clear();
        Seated s = Start({3, 0}, c.mode);
        // Raised only once Start has installed the stub and before any step runs. Outside training
        // the flag is simply left standing.
        episodes.complete = true;
        // Three steps for one expected episode: if the new episode did not clear the flag,
        // training would count one on each step.
        Steps(3);
        EXPECT_EQ(s.agent->CompletedEpisodes(), c.episodes) << ToString(c.mode);
        ASSERT_EQ(policy->ends.size(), static_cast<size_t>(c.episodes));
        if (c.episodes > 0) {
            EXPECT_FLOAT_EQ(policy->ends[0].reward, PuzzlerAgent::kEpisodeCompleteReward);
            EXPECT_FALSE(policy->ends[0].interrupted);
            EXPECT_EQ(episodes.nextLevels, (std::vector<std::uint64_t>{s.owner->ownerId}));
            EXPECT_FALSE(episodes.complete) << "the new episode clears the flag";
        }
        engine::World::Scope scope(h.server());
        s.controller->puzzlePiece = nullptr;
        h.server().Destroy(s.agent->gameObject());
        h.Frame();
    }
}

// A complete board stays complete until the level monitor moves the match on, some steps later: its
// reward is given on the step it completes, not on each of those.
TEST_F(AgentRewards, ACompleteTrainingBoardIsRewardedOnce) {
    Seated s = Start({3, 0}, Korvel::GameManager::TrainingMode::PUZZLE);
    {
        engine::World::Scope scope(h.server());
        // The seat was taken after the controller started, so it copies the match id only now.
        s.controller->matchId = s.owner->board->matchId.Value().str();
        ASSERT_EQ(s.controller->board(), s.owner->board) << "the agent finds its own board";
        // Completeness is judged by these flags, not by where the pieces lie: the held piece is
        // still 3 units from its slot.
        for (PuzzlePiece* p : s.owner->board->puzzle)
            p->inPosition = true;
    }
    Steps(4);
    ASSERT_GE(policy->rewards.size(), 3u);
    EXPECT_FLOAT_EQ(policy->rewards[0], PuzzlerAgent::kTrainingGoalReward);
    EXPECT_FLOAT_EQ(policy->rewards[1], PuzzlerAgent::kStepReward) << "the same board is not rewarded again";
    EXPECT_FLOAT_EQ(policy->rewards[2], PuzzlerAgent::kStepReward);
    EXPECT_TRUE(policy->ends.empty()) << "the episode ends when the levels go round, not here";
}

TEST_F(AgentRewards, APlacedTrainingPieceEndsItsEpisodeAndTheNextStartsAtTheDrop) {
    // At 0.03 from its slot the piece snaps without any movement, which the recorder's zero
    // actions could not provide.
    Seated s = Start({0.03f, 0}, Korvel::GameManager::TrainingMode::PUZZLEPIECE);
    // More steps than the placement needs, to show that the episode ends once and that no other
    // begins while the controller holds no piece.
    Steps(5);
    ASSERT_EQ(policy->ends.size(), 1u);
    EXPECT_FLOAT_EQ(policy->ends[0].reward, PuzzlerAgent::kTrainingGoalReward);
    EXPECT_FALSE(policy->ends[0].interrupted);
    EXPECT_EQ(episodes.nextLevels.size(), 1u);
    engine::World::Scope scope(h.server());
    // The stub loads no new level, so this is still the piece just placed: it must be free to move
    // again and back at the drop, the board's origin.
    EXPECT_TRUE(s.piece->movable.Value());
    auto* selector = s.owner->root->gameObject().GetComponent<PuzzlePieceSelectors>();
    EXPECT_EQ(selector->puzzlePiecePosition, engine::Vector3::zero())
        << "the next piece is placed at the drop, not at the slot just filled";
    EXPECT_EQ(s.piece->transform().localPosition(), engine::Vector3::zero());
    EXPECT_EQ(s.controller->puzzlePiece, nullptr) << "the placed piece is let go until the next level's";
}

}  // namespace
