#pragma once
// The base of a learning agent. The World's academy calls its four operations: the episode-start step,
// the observation step (given a vector sensor), the action step (given the action buffers) and, when its
// behaviour has no model, the heuristic step. The agent sets its reward and ends its episode.

#include <agents/BehaviorParameters.h>
#include <agents/VectorSensor.h>

#include <engine/Component.h>

#include <cstdint>

namespace agents {

class Agent : public engine::Component {
  public:
    // Set by whoever spawns the agent, before it is enabled.
    BehaviorParameters behavior;

    virtual void OnEpisodeBegin() {}
    virtual void CollectObservations(VectorSensor& sensor) {}
    virtual void OnActionReceived(const ActionBuffers& actions) {}
    virtual void Heuristic(ActionBuffers& actionsOut) {}

    // Replaces the reward of the current fixed step: the last call of a step counts.
    void SetReward(float reward) { stepReward_ = reward; }
    // Ends the episode: the academy reports it at the end of this fixed step and begins the next.
    void EndEpisode() { endRequested_ = true; }

    // Decisions taken in the current episode.
    int StepCount() const { return stepCount_; }
    float StepReward() const { return stepReward_; }
    int CompletedEpisodes() const { return completedEpisodes_; }

    void OnEnable() override;
    void OnDisable() override;

  private:
    friend class Academy;
    float stepReward_ = 0;     // set during the current fixed step
    float pendingReward_ = 0;  // earned since the last decision, handed out with the next one
    bool endRequested_ = false;
    bool episodeStart_ = true;
    int stepCount_ = 0;
    int stepsToDecision_ = 0;
    int completedEpisodes_ = 0;
    std::uint64_t agentId_ = 0;
};

}  // namespace agents
