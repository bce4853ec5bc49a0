#pragma once
// The learner of the agents' policy, shared by `puzzler train` (many Worlds in lockstep) and the Trainee
// role (one World in real time): it answers the pending decisions of its Worlds' academies with one
// forward pass, keeps each agent's transitions, learns by PPO from each full rollout, and writes the
// model with its figures and curve.
//
// It adds, to the agent's own rewards, potential-based shaping (minus the distance to home in full
// moves, which keeps the best policy), and bootstraps episodes cut at the behaviour's step limit from
// the value of the state they were cut in.
//
// Its outputs: OUT.pt (the policy), OUT.json (seed, settings, figures), OUT.csv (steps, episodes, and
// the return, success and spl of the last 20 episodes, per rollout) and OUT.png (the curve).

#include "app/TrainingWorld.h"

#include <agents/Academy.h>
#include <agents/Gae.h>
#include <agents/PpoLearner.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

class TrainingLearner {
  public:
    explicit TrainingLearner(const TrainOptions& options);

    // The academies whose pending decisions one forward pass answers, each with its World's number.
    struct Source {
        int world = 0;
        agents::Academy* academy = nullptr;
    };
    // Answers every pending decision of the sources with sampled actions; returns how many.
    size_t Decide(std::span<const Source> sources);
    void EpisodeEnded(int world, const agents::EpisodeEnd& end);
    // The World goes: its episodes count as cut where they stand, learnt from at the next update.
    void RetireWorld(int world);

    bool RolloutFull() const { return collected_ >= options_.rolloutSteps; }
    // An update from the rollout so far (nothing when it is empty), and a row of the curve.
    void Learn();

    long long decisions() const { return decisions_; }
    long long episodes() const { return episodes_; }
    const TrainOptions& options() const { return options_; }

    // Writes the four outputs beside `out` (OUT.pt and the rest); sets `error` when they cannot be.
    TrainResult Write(const std::filesystem::path& out, double seconds) const;

  private:
    struct Open {
        std::vector<float> observation, action;
        float logProb = 0, value = 0;
    };
    // One agent's transitions of the current rollout and the one whose reward is still to come.
    struct Track {
        std::optional<Open> open;
        std::vector<agents::Transition> steps;
        std::vector<float> observations, actions, logProbs;
        // The episode so far, for the figures.
        float episodeReturn = 0;
        int decisions = 0;
        int shortest = 0;
    };
    struct Episode {
        bool placed;
        double ret, spl;
    };
    struct Row {
        long long steps, episodes;
        double ret, success, spl;
    };

    float Potential(std::span<const float> obs) const;
    float ShapingGamma() const { return options_.shapingGamma.value_or(options_.gamma); }
    void Close(Track& t, float reward, bool terminal, bool cut, float nextValue);
    Row CurrentRow() const;

    TrainOptions options_;
    FullMove move_;
    agents::PpoLearner learner_;
    std::map<std::pair<int, std::uint64_t>, Track> tracks_;
    std::vector<Track> retired_;  // tracks of replaced Worlds, learnt from at the next update
    long long collected_ = 0;
    long long decisions_ = 0;
    long long episodes_ = 0;
    std::deque<Episode> last_;  // the figures of the last kFigureEpisodes episodes
    std::vector<Row> rows_;
    // Scratch of Decide.
    std::vector<float> obs_, actions_, logProbs_, values_;
};
