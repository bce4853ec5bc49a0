// The academy's fixed step: who decides, in what batch, with which reward, and how episodes end.

#include <agents/Academy.h>
#include <agents/Agent.h>

#include <gtest/gtest.h>

#include "support/WorldStepper.h"

#include <vector>

namespace {

// A frame of exactly this length makes the world run one fixed step, so Steps(n) gives the academy
// n steps. In each, agents run their FixedUpdate, the academy collects observations from those due
// a decision, and a policy, the heuristic or a deferred answer supplies the actions that end up in
// received. Tests set a probe's fields between steps and compare what it and CountingPolicy
// recorded.
constexpr double kStep = engine::Time::kDefaultFixedDeltaTime;

// Observes `value` while it has something to observe, records what it was told.
class ProbeAgent : public agents::Agent {
  public:
    bool observes = true;
    float value = 0;
    float heuristicAction = 0;
    std::vector<float> received;  // first action of each decision
    int episodesBegun = 0;
    // Set before the academy's step, as an agent's fixed update would.
    std::vector<float> rewardsThisStep;
    bool endThisStep = false;

    // Writes four floats, value first, or none at all. CountingPolicy's stride of 4 and the
    // observation size checked below depend on this count.
    void CollectObservations(agents::VectorSensor& s) override {
        if (!observes)
            return;
        s.AddObservation(value);
        s.AddObservation(engine::Vector3{1, 2, 3});
    }
    void OnActionReceived(const agents::ActionBuffers& a) override {
        received.push_back(a.continuousActions[0]);
    }
    void Heuristic(agents::ActionBuffers& out) override {
        out.continuousActions[0] = heuristicAction;
        out.continuousActions[1] = -heuristicAction;
    }
    void OnEpisodeBegin() override { ++episodesBegun; }
    // Rewards are set before the episode ends, so the last one still belongs to the ending
    // episode. Both inputs are cleared after use and act for one step only.
    void FixedUpdate() override {
        for (float r : rewardsThisStep)
            SetReward(r);
        rewardsThisStep.clear();
        if (endThisStep)
            EndEpisode();
        endThisStep = false;
    }
};

// Answers each agent with its first observation times ten; counts its batches.
class CountingPolicy : public agents::Policy {
  public:
    // One entry per call of Decide, holding the number of agents it served.
    std::vector<size_t> batches;
    std::vector<agents::DecisionRequest> seen;
    std::vector<agents::EpisodeEnd> ends;
    void Decide(std::span<const agents::DecisionRequest> requests, std::span<const float> obs,
                std::span<float> actions) override {
        batches.push_back(requests.size());
        for (size_t i = 0; i < requests.size(); ++i) {
            // Row i has four observations and two actions. For the second agent with value 2,
            // obs[4] is 2 and actions[2] becomes 20.
            actions[i * 2] = obs[i * 4] * 10;
            seen.push_back(requests[i]);
        }
    }
    void EpisodeEnded(const agents::EpisodeEnd& e) override { ends.push_back(e); }
};

class AcademyTest : public ::testing::Test {
  protected:
    testing_support::WorldStepper stepper;
    std::unique_ptr<engine::World> world = stepper.MakeWorld("academy");
    void SetUp() override { stepper.Frame(0); }  // a World's first frame only starts its clock

    ProbeAgent& Spawn(const std::string& behavior = "Puzzler", int period = 1, int maxStep = 0) {
        engine::World::Scope scope(*world);
        auto& o = world->CreateObject("agent");
        // Inactive while it is set up, so the agent becomes active only once its behaviour name,
        // period and step limit are in place.
        o.SetActive(false);
        auto& a = o.AddComponent<ProbeAgent>();
        a.behavior.behaviorName = behavior;
        a.behavior.decisionPeriod = period;
        a.behavior.maxStep = maxStep;
        o.SetActive(true);
        return a;
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i)
            stepper.Frame(kStep);
    }
    agents::Academy& academy() { return agents::Academy::Of(*world); }
};

TEST_F(AcademyTest, OneBatchPerBehaviourServesEveryAgentDueADecision) {
    auto policy = std::make_shared<CountingPolicy>();
    academy().SetPolicy("Puzzler", policy);
    ProbeAgent& a = Spawn();
    ProbeAgent& b = Spawn();
    ProbeAgent& idle = Spawn();
    ProbeAgent& other = Spawn("Other");
    a.value = 1;
    b.value = 2;
    idle.observes = false;
    other.heuristicAction = 0.25f;
    Steps(3);
    // Agents a and b share one call in each of the three steps; a call per agent would record six
    // entries of 1. The idle agent and the one named Other are not counted.
    EXPECT_EQ(policy->batches, (std::vector<size_t>{2, 2, 2}));
    EXPECT_EQ(a.received, (std::vector<float>{10, 10, 10}));
    EXPECT_EQ(b.received, (std::vector<float>{20, 20, 20}));
    // Nothing to observe: no decision, no action, no zeros handed to the policy.
    EXPECT_TRUE(idle.received.empty());
    // A behaviour with no policy plays its heuristic.
    EXPECT_EQ(other.received, (std::vector<float>{0.25f, 0.25f, 0.25f}));
}

TEST_F(AcademyTest, DecisionPeriodSpacesDecisions) {
    // No policy is set, so the heuristic answers, and received grows by one for each decision.
    ProbeAgent& a = Spawn("Puzzler", 3);
    Steps(7);
    EXPECT_EQ(a.received.size(), 3u);  // steps 1, 4 and 7
}

TEST_F(AcademyTest, RewardsAreSetPerStepAndAddUpUntilTheNextDecision) {
    auto policy = std::make_shared<CountingPolicy>();
    academy().SetPolicy("Puzzler", policy);
    ProbeAgent& a = Spawn();
    a.rewardsThisStep = {0.5f, -0.1f};  // the last set of a step counts
    Steps(1);
    // With nothing to observe, steps two and three make no decision, and their rewards 1.0 and
    // 0.25 wait for step four, which reports 1.25. Within a step a later SetReward replaces the
    // earlier one; across steps they add up.
    a.observes = false;
    a.rewardsThisStep = {1.0f};
    Steps(1);
    a.rewardsThisStep = {0.25f};
    Steps(1);
    a.observes = true;
    Steps(1);
    ASSERT_EQ(policy->seen.size(), 2u);
    EXPECT_TRUE(policy->seen[0].episodeStart);
    EXPECT_FLOAT_EQ(policy->seen[0].reward, -0.1f);
    EXPECT_FALSE(policy->seen[1].episodeStart);
    EXPECT_FLOAT_EQ(policy->seen[1].reward, 1.25f);
}

// One agent ends its own episode, the other is stopped by its limit of two steps. The first counts
// as finished, the second as interrupted.
TEST_F(AcademyTest, EndedEpisodeIsTerminalAndACutOneIsNot) {
    auto policy = std::make_shared<CountingPolicy>();
    academy().SetPolicy("Puzzler", policy);
    ProbeAgent& ends = Spawn();
    ProbeAgent& cut = Spawn("Puzzler", 1, 2);
    Steps(1);
    ends.rewardsThisStep = {1};
    ends.endThisStep = true;
    Steps(2);
    ASSERT_EQ(policy->ends.size(), 2u);
    EXPECT_EQ(policy->ends[0].agentId, policy->seen[0].agentId);
    EXPECT_FALSE(policy->ends[0].interrupted);
    EXPECT_FLOAT_EQ(policy->ends[0].reward, 1);
    // Nothing follows a terminal state, so there is no observation to value.
    EXPECT_TRUE(policy->ends[0].observation.empty());
    EXPECT_TRUE(policy->ends[1].interrupted);
    EXPECT_EQ(policy->ends[1].observation.size(), 4u);  // its value is bootstrapped from here
    EXPECT_EQ(ends.episodesBegun, 1);
    EXPECT_EQ(cut.episodesBegun, 1);
    // The step count starts again with the new episode.
    EXPECT_EQ(cut.StepCount(), 0);
}

TEST_F(AcademyTest, DeferredDecisionsWaitForTheTrainersAnswer) {
    academy().SetDeferred(true);
    ProbeAgent& a = Spawn();
    a.value = 3;
    Steps(1);
    ASSERT_EQ(academy().Pending().size(), 1u);
    EXPECT_FLOAT_EQ(academy().PendingObservations()[0], 3);
    Steps(1);  // unanswered: no new request
    EXPECT_EQ(academy().decisions(), 1u);
    const float answer[] = {0.5f, 0};
    // The 2 is the number of actions per agent. The answer reaches the agent within this call,
    // with no further step.
    academy().Act(answer, 2);
    EXPECT_EQ(a.received, (std::vector<float>{0.5f}));
    EXPECT_TRUE(academy().Pending().empty());
}

TEST_F(AcademyTest, DisabledAgentLeavesTheAcademy) {
    ProbeAgent& a = Spawn();
    Steps(1);
    {
        // The change is made outside a frame, so the world is made current by hand; the block
        // closes the scope again before stepping.
        engine::World::Scope scope(*world);
        a.gameObject().SetActive(false);
    }
    Steps(2);
    EXPECT_EQ(a.received.size(), 1u);
    // The academy drops the agent from its list rather than skipping it at each step.
    EXPECT_TRUE(academy().agents().empty());
}

}  // namespace
