#pragma once
// Proximal policy optimisation for continuous actions: a Gaussian policy (a network's mean and a learned
// log standard deviation per action) and a separate value network, both fed the normalised observation,
// trained with the clipped surrogate objective, a value loss and an entropy bonus by Adam. The tensor
// library stays inside PpoLearner.cpp.

#include <agents/Model.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace agents {

struct PpoSettings {
    int hiddenUnits = 32;  // two hidden layers of this many tanh units, in both networks
    float learningRate = 3e-4f;
    float clip = 0.2f;
    float valueCoefficient = 0.5f;
    float entropyCoefficient = 0.001f;
    float initialLogStd = -0.5f;
    float maxGradientNorm = 0.5f;
    int epochs = 6;
    int minibatch = 256;
    // Empty: observations are normalised by their running mean and spread. Otherwise one divisor per
    // observation value, fixed (mean 0): the archive's normaliser is then known before training.
    std::vector<float> observationScale;
    std::uint64_t seed = 1;
};

// What one update learns from: rows of observations and actions with the log probabilities and
// advantages and returns computed when they were collected.
struct PpoBatch {
    std::vector<float> observations;
    std::vector<float> actions;
    std::vector<float> logProbs;
    std::vector<float> advantages;
    std::vector<float> returns;
    size_t size() const { return logProbs.size(); }
};

struct PpoStats {
    float policyLoss = 0;
    float valueLoss = 0;
    float entropy = 0;
};

// The clipped surrogate loss: minus the mean of min(r·A, clip(r, 1-ε, 1+ε)·A) with r = exp(new - old).
float ClippedSurrogateLoss(std::span<const float> newLogProbs, std::span<const float> oldLogProbs,
                           std::span<const float> advantages, float clip);

class PpoLearner {
  public:
    PpoLearner(int observationSize, int actionSize, const PpoSettings& settings);
    ~PpoLearner();
    PpoLearner(const PpoLearner&) = delete;
    PpoLearner& operator=(const PpoLearner&) = delete;

    int observationSize() const;
    int actionSize() const;

    // For B rows of observations: sampled actions (or the means when `sample` is off), their log
    // probabilities and the values of the states.
    void Act(std::span<const float> observations, bool sample, std::span<float> actions,
             std::span<float> logProbs, std::span<float> values);
    void Values(std::span<const float> observations, std::span<float> values);

    // Advantages are normalised over the batch before the epochs.
    PpoStats Update(const PpoBatch& batch);
    // Moves the running observation normaliser by these rows; call between updates, not within a
    // rollout, so that one rollout is acted and learnt with the same normaliser.
    void UpdateNormalizer(std::span<const float> observations);

    // The policy's mean with its normaliser, for a model archive.
    PolicyNetwork Export() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace agents
