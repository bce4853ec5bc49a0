#pragma once
// What decides for the agents of one behaviour: a trained model, a trainer's policy, or (when a behaviour
// has none) each agent's own heuristic. The academy hands a policy every agent of its behaviour that is due
// a decision in one fixed step, as one batch.

#include <cstdint>
#include <span>

namespace agents {

class Agent;

// One agent due a decision. `reward` is what the agent earned since its previous decision (or since its
// episode began); `episodeStart` marks the first decision of an episode.
struct DecisionRequest {
    Agent* agent = nullptr;
    std::uint64_t agentId = 0;  // unique within the academy, never reused
    std::span<const float> observation;
    float reward = 0;
    bool episodeStart = false;
};

// An episode that ended: by the agent (a terminal state) or cut at the behaviour's maxStep (`interrupted`:
// the state goes on, and a trainer bootstraps its value from `observation`, empty when the agent had
// nothing to observe). The observation is valid during the call only.
struct EpisodeEnd {
    std::uint64_t agentId = 0;
    std::span<const float> observation;
    float reward = 0;
    bool interrupted = false;
};

class Policy {
  public:
    virtual ~Policy() = default;
    // `observations` holds requests.size() rows of observationSize floats; fill `actions` with as many
    // rows of the behaviour's continuousActions.
    virtual void Decide(std::span<const DecisionRequest> requests, std::span<const float> observations,
                        std::span<float> actions) = 0;
    virtual void EpisodeEnded(const EpisodeEnd&) {}
};

}  // namespace agents
