#pragma once
// The learning-agent toolkit of one World: after the components' fixed update of each physics step it
// closes the episodes that ended, gathers the observations of every agent due a decision, and runs one
// decision per behaviour for all of them (one forward pass of the behaviour's model), then hands each
// agent its actions. An agent that observes nothing (no piece to move) makes no decision.
//
// A trainer that steps many Worlds in lockstep defers the decisions: each academy then only gathers its
// requests, and the trainer answers all Worlds' requests in one batch with Act().

#include <agents/BehaviorParameters.h>
#include <agents/Policy.h>
#include <agents/VectorSensor.h>

#include <engine/World.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace agents {

class Agent;

class Academy : public engine::WorldService {
  public:
    // The World's academy, made on first use.
    static Academy& Of(engine::World& world);
    static Academy* Find(engine::World& world);

    // The policy of a behaviour; null (the default) has each agent use its heuristic.
    void SetPolicy(const std::string& behaviorName, std::shared_ptr<Policy> policy);
    Policy* PolicyOf(const std::string& behaviorName) const;

    // Hears every episode end (also with a policy set); for trainers and tests.
    std::function<void(const EpisodeEnd&)> episodeEnded;

    // Deferred decisions (trainers): requests wait in Pending() until Act() answers them.
    void SetDeferred(bool deferred) { deferred_ = deferred; }
    const std::vector<DecisionRequest>& Pending() const { return pending_; }
    std::span<const float> PendingObservations() const { return pendingObservations_; }
    // Actions for every pending request, in order; agents destroyed since are skipped.
    void Act(std::span<const float> actions, int actionSize);

    const std::vector<Agent*>& agents() const { return agents_; }
    std::uint64_t decisions() const { return decisions_; }

    void FixedStep(float dt) override;

  private:
    friend class Agent;
    void Register(Agent& agent);
    void Unregister(Agent& agent);
    void EndEpisode(Agent& agent, bool interrupted);
    void Decide(const BehaviorParameters& behavior, std::span<const DecisionRequest> requests,
                std::span<const float> observations);

    std::vector<Agent*> agents_;
    std::map<std::string, std::shared_ptr<Policy>> policies_;
    std::vector<DecisionRequest> pending_;
    std::vector<float> pendingObservations_;
    std::vector<float> actions_;
    VectorSensor sensor_;
    bool deferred_ = false;
    std::uint64_t nextAgentId_ = 0;
    std::uint64_t decisions_ = 0;
};

}  // namespace agents
