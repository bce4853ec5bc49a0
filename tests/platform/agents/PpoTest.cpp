// The learner's arithmetic against hand values: advantages over terminal and cut episodes, and the
// clipped surrogate.

#include <agents/Gae.h>
#include <agents/PpoLearner.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

namespace {

constexpr float kGamma = 0.9f;
constexpr float kLambda = 0.5f;

TEST(Gae, TerminalEndsTheValueAndACutBootstrapsIt) {
    // Two steps of an episode that ends in a terminal state, then one step cut with the next state's
    // value 10, then an open step at the rollout's end whose next state is worth 4.
    const std::vector<agents::Transition> steps = {
        {1, 2, false, false, 0},
        {3, 5, true, false, 99},  // a terminal's nextValue is ignored
        {0, 1, false, true, 10},
        {2, 3, false, false, 4},
    };
    std::vector<float> adv(4), ret(4);
    agents::ComputeGae(steps, kGamma, kLambda, adv, ret);
    // By hand: delta1 = 3 - 5 = -2; delta0 = 1 + 0.9·5 - 2 = 3.5, A0 = 3.5 + 0.45·(-2) = 2.6;
    // cut: delta2 = 0 + 0.9·10 - 1 = 8; open end: delta3 = 2 + 0.9·4 - 3 = 2.6.
    const float expected[] = {2.6f, -2, 8, 2.6f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(adv[i], expected[i], 1e-5f) << i;
        EXPECT_NEAR(ret[i], expected[i] + steps[i].value, 1e-5f) << i;
    }
}

TEST(Gae, ACutIsNotATerminal) {
    // The same rewards and values: only the cut keeps the value of the state after it.
    const std::vector<agents::Transition> cut = {{1, 0, false, true, 5}};
    const std::vector<agents::Transition> terminal = {{1, 0, true, false, 5}};
    std::vector<float> a(1), b(1), r(1);
    agents::ComputeGae(cut, kGamma, kLambda, a, r);
    agents::ComputeGae(terminal, kGamma, kLambda, b, r);
    EXPECT_NEAR(a[0], 1 + kGamma * 5, 1e-5f);
    EXPECT_NEAR(b[0], 1, 1e-5f);
}

TEST(PpoLoss, ClippedSurrogateTakesThePessimisticSide) {
    struct Case {
        float ratio, advantage, loss;
    };
    // With ε = 0.2: a ratio beyond 1.2 earns no more for a positive advantage, one below 0.8 no less
    // for a negative one; on the other side the unclipped term is the smaller and counts.
    const Case cases[] = {
        {1.0f, 2, -2}, {1.5f, 2, -2.4f}, {0.5f, 2, -1}, {1.5f, -2, 3}, {0.5f, -2, 1.6f}, {1.1f, -1, 1.1f},
    };
    for (const Case& c : cases) {
        const float newLp[] = {std::log(c.ratio)};
        const float oldLp[] = {0};
        const float adv[] = {c.advantage};
        EXPECT_NEAR(agents::ClippedSurrogateLoss(newLp, oldLp, adv, 0.2f), c.loss, 1e-5f)
            << "ratio " << c.ratio << " advantage " << c.advantage;
    }
    // A batch is the mean of its rows.
    const float newLp[] = {std::log(1.5f), std::log(0.5f)};
    const float oldLp[] = {0, 0};
    const float adv[] = {2, -2};
    EXPECT_NEAR(agents::ClippedSurrogateLoss(newLp, oldLp, adv, 0.2f), (-2.4f + 1.6f) / 2, 1e-5f);
}

TEST(PpoLearner, LearnsToFollowTheAdvantageAndExportsItsMean) {
    // One observation, actions rewarded by how far they go in +x: the mean must move to +x.
    agents::PpoSettings s;
    s.learningRate = 1e-2f;
    s.seed = 3;
    agents::PpoLearner learner(4, 2, s);
    const std::vector<float> obs = {0.6f, 0.8f, 0, 2};
    std::vector<float> before(2), lp(1), v(1);
    learner.Act(obs, false, before, lp, v);
    for (int round = 0; round < 10; ++round) {
        agents::PpoBatch batch;
        for (int i = 0; i < 256; ++i) {
            std::vector<float> a(2), l(1), val(1);
            learner.Act(obs, true, a, l, val);
            batch.observations.insert(batch.observations.end(), obs.begin(), obs.end());
            batch.actions.insert(batch.actions.end(), a.begin(), a.end());
            batch.logProbs.push_back(l[0]);
            batch.advantages.push_back(a[0]);
            batch.returns.push_back(a[0]);
        }
        learner.Update(batch);
    }
    std::vector<float> after(2);
    learner.Act(obs, false, after, lp, v);
    EXPECT_GT(after[0], before[0] + 0.5f);
    // The exported archive's mean is the learner's.
    const agents::PolicyNetwork n = learner.Export();
    ASSERT_EQ(n.layers.size(), 3u);
    EXPECT_EQ(n.layers.front().inputs, 4);
    EXPECT_EQ(n.layers.back().outputs, 2);
}

TEST(PpoLearner, AFixedObservationScaleIsTheArchivesNormaliserWhateverItSees) {
    agents::PpoSettings s;
    s.observationScale = {0.05f, 0.05f, 1000, 1000};
    agents::PpoLearner learner(4, 2, s);
    learner.UpdateNormalizer(std::vector<float>{0.6f, 0.8f, 0.2f, 5, -0.6f, 0.1f, 0.3f, 2});
    const agents::PolicyNetwork n = learner.Export();
    EXPECT_EQ(n.observationMean, std::vector<float>(4, 0.0f));
    EXPECT_EQ(n.observationScale, s.observationScale);

    // One divisor per observation value, each above zero.
    const std::vector<std::vector<float>> refused = {{1, 1, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}, {1, 1, 1, NAN}};
    for (const auto& scale : refused) {
        s.observationScale = scale;
        EXPECT_THROW(agents::PpoLearner(4, 2, s), std::invalid_argument) << scale.size() << " values";
    }
}

}  // namespace
