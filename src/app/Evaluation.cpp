/*
 * Runs placements one after another, each in a fresh TrainingWorld on a virtual clock, so
 * simulated time moves only by the steps the loop adds. A step advances the clock, ticks the World
 * and, when agents wait for a decision, answers them from the model or from the heuristic. The
 * episodeEnded callback closes the placement through the Placement record it shares with the loop.
 * A model that fails to load or too many Worlds without a decision end the run early with error
 * set.
 */
#include "app/Evaluation.h"

#include "player/AgentSteering.h"

#include <agents/Model.h>

#include <cmath>

namespace {

// Frames a World may take, from its start, to hand its agent a piece.
constexpr int kMostStartFrames = 60 * 60;

struct Placement {
    bool done = false;
    bool placed = false;
    int decisions = 0;
    int shortest = 0;
};

}  // namespace

EvaluationResult Evaluate(const EvaluationOptions& options) {
    EvaluationResult result;
    std::shared_ptr<agents::Model> model;
    if (options.model) {
        // 4 and 2 are the observation and action widths per agent that the indexing below relies
        // on.
        auto loaded = agents::Model::Load(*options.model, 4, 2);
        if (!loaded.model) {
            result.error = "Agent model refused: " + options.model->string() + ": " + loaded.error;
            return result;
        }
        model = loaded.model;
    }
    const FullMove move = FullMove::AtDefaultSpeed();
    double splSum = 0;
    int placed = 0;
    for (int i = 0; i < options.pieces; ++i) {
        auto clock = std::make_shared<engine::VirtualClock>();
        // Adding skipped gives a retried index a new seed: with options.seed 1 and i 0 the first
        // try uses 7920, and after one skip 7921.
        const std::uint64_t seed = options.seed * 7919 + static_cast<std::uint64_t>(i + result.skipped) + 1;
        TrainingWorld w(clock, options.setup, seed, "evaluate-" + std::to_string(i));
        Placement p;
        w.academy().episodeEnded = [&](const agents::EpisodeEnd& end) {
            if (p.decisions == 0)
                return;  // an episode before this placement's first decision
            p.done = true;
            p.placed = !end.interrupted;
        };
        int frames = 0;
        while (!p.done && p.decisions < options.maxDecisions) {
            clock->Advance(TrainingWorld::StepSeconds());
            w.Tick();
            ++frames;
            const auto& pending = w.academy().Pending();
            if (pending.empty()) {
                if (p.decisions == 0 && frames > kMostStartFrames)
                    break;
                continue;
            }
            const std::span<const float> obs = w.academy().PendingObservations();
            std::vector<float> actions(pending.size() * 2);
            if (model) {
                model->Forward(obs, actions);
            } else {
                for (size_t k = 0; k < pending.size(); ++k) {
                    const AgentObservation o{{obs[k * 4], obs[k * 4 + 1], obs[k * 4 + 2]}, obs[k * 4 + 3]};
                    const engine::Vector2 a = AgentSteering::SteerHome(o);
                    actions[k * 2] = a.x;
                    actions[k * 2 + 1] = a.y;
                }
            }
            // Taken once, before the first action can move the piece.
            if (p.decisions == 0) {
                const float d = obs[3];
                p.shortest = ShortestPath(obs[0] * d, obs[1] * d, move);
            }
            ++p.decisions;
            w.academy().Act(actions, 2);
        }
        if (p.decisions == 0) {
            // A World whose agent was never handed a piece plays no placement; the next seed stands in.
            ++result.skipped;
            // Skips add up over the whole run: with 10 pieces, the 11th gives up.
            if (result.skipped > options.pieces) {
                result.error = "the training Worlds handed their agents no piece";
                return result;
            }
            --i;
            continue;
        }
        if (p.placed) {
            ++placed;
            // With shortest 40, 50 decisions add 0.8; a failed placement adds nothing but still
            // counts in the divisor.
            splSum += static_cast<double>(p.shortest) / std::max(p.decisions, p.shortest);
        }
        ++result.placements;
    }
    if (result.placements > 0) {
        result.success = static_cast<double>(placed) / result.placements;
        result.spl = splSum / result.placements;
    }
    return result;
}
