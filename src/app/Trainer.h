#pragma once
// `puzzler train`: PPO on training Worlds stepped in lockstep in one process. Every fixed step the
// trainer answers the decisions of all Worlds' agents with one forward pass, and learns from rollouts of
// their transitions. It adds, to the agent's own rewards, potential-based shaping (the potential is minus
// the planar distance to home in full moves, which keeps the best policy), and bootstraps episodes cut at
// the behaviour's step limit from the value of the state they were cut in.
//
// It writes OUT.pt (the policy), OUT.json (seed, settings, figures), OUT.csv (steps, episodes, and the
// return, success and spl of the last 20 episodes, per rollout) and OUT.png (the curve). With one tensor
// thread and one seed it writes the same weights and CSV each time.

#include "app/TrainingWorld.h"

#include <agents/PpoLearner.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

struct TrainOptions {
    std::uint64_t seed = 1;
    long long steps = 50000;  // decisions, summed over agents
    int worlds = 4;
    int threads = 1;
    int rolloutSteps = 1024;  // transitions per update
    // Short: the shaping already says at each step how much nearer home a move came.
    float gamma = 0.8f;
    float lambda = 0.95f;
    float rewardScale = 0.01f;  // applied to the shaped reward, to keep values near 1
    float learningRate = 3e-3f;
    // The shaping's discount. The exact potential-based form uses gamma, but with a short gamma its term
    // (1 - gamma) · potential outweighs a step's progress many times over; 1 rewards the progress alone.
    std::optional<float> shapingGamma = 1.0f;
    // The potential: minus the sum over the board's two axes of each axis's distance to home in full
    // moves of that direction (the default), or minus the planar straight-line distance in full moves.
    // Per axis, a move of the axis nearly home earns as much as one of the other; along the straight
    // line it would earn almost nothing until the other axis were home.
    enum class Potential { Axes, Planar };
    Potential potential = Potential::Axes;
    std::filesystem::path out;
    TrainingSetup setup;
    // The learner's network and update settings; its seed and learning rate come from the fields above.
    agents::PpoSettings ppo = DefaultPpo();

    // The policy sees the planar direction to home magnified, and the depth direction and distance all
    // but cut off. The best action depends only on the signs of the planar offset; the piece also sits a
    // unit off its home in depth, so near home the planar direction is as small as the offset itself
    // (0.05 at the snap distance). Learnt from a few dozen episodes with the running normaliser, the
    // policy's answer to distance and depth left states near home where the mean action of an axis fell
    // in the floor's band that moves nothing (0 to 1/speed): the piece stood still until the step limit.
    static constexpr float kPlanarDirectionScale = 0.05f;
    static constexpr float kIgnoredScale = 1000.0f;
    static agents::PpoSettings DefaultPpo() {
        agents::PpoSettings s;
        s.observationScale = {kPlanarDirectionScale, kPlanarDirectionScale, kIgnoredScale, kIgnoredScale};
        return s;
    }
};

struct TrainResult {
    std::string error;  // set when training could not start or its outputs could not be written
    long long steps = 0;
    long long episodes = 0;
    double success = 0;  // of the last 20 episodes
    double spl = 0;
};

TrainResult Train(const TrainOptions& options);

// The refusal of a piece-training target that no shipped 48-piece puzzle has, or empty.
std::string CheckTrainingTarget(const std::filesystem::path& dataRoot, const std::string& target);
