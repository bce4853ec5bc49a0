/*
 * Runs the decision cycle of the registered agents. Each fixed step first banks rewards and closes
 * requested episodes, then gathers observations from agents that are due, sorts them by behaviour
 * and lays them out in one contiguous buffer. Without deferral, each behaviour's slice goes to its
 * policy or to the agents' heuristics, and the actions are delivered in the same step. With
 * deferral, the requests stay pending and block further gathering until Act delivers the answers.
 * Agents are held as raw pointers, so registration in the agent list decides whether one may still
 * be called.
 */
#include <agents/Academy.h>

#include <agents/Agent.h>

#include <engine/Log.h>

#include <algorithm>

namespace agents {

Academy& Academy::Of(engine::World& world) {
    if (Academy* a = world.GetService<Academy>())
        return *a;
    return world.AddService(std::make_unique<Academy>());
}

Academy* Academy::Find(engine::World& world) {
    return world.GetService<Academy>();
}

void Academy::SetPolicy(const std::string& behaviorName, std::shared_ptr<Policy> policy) {
    if (policy)
        policies_[behaviorName] = std::move(policy);
    else
        policies_.erase(behaviorName);
}

Policy* Academy::PolicyOf(const std::string& behaviorName) const {
    auto it = policies_.find(behaviorName);
    return it == policies_.end() ? nullptr : it->second.get();
}

void Academy::Register(Agent& agent) {
    if (std::find(agents_.begin(), agents_.end(), &agent) != agents_.end())
        return;
    // An id is given once and kept when the agent is disabled and enabled again; 0 means none yet.
    if (agent.agentId_ == 0)
        agent.agentId_ = ++nextAgentId_;
    // Zero makes the agent due at the next gathering, whatever its decision period.
    agent.stepsToDecision_ = 0;
    agents_.push_back(&agent);
}

void Academy::Unregister(Agent& agent) {
    std::erase(agents_, &agent);
    // The request is blanked, not erased, because Act matches actions to requests by position.
    for (DecisionRequest& r : pending_)
        if (r.agent == &agent)
            r.agent = nullptr;
}

void Academy::EndEpisode(Agent& agent, bool interrupted) {
    EpisodeEnd end;
    end.agentId = agent.agentId_;
    end.reward = agent.pendingReward_;
    end.interrupted = interrupted;
    // Only an interrupted end carries an observation: FixedStep has just filled the sensor for
    // this agent. A requested end comes before gathering, when the sensor holds something else.
    if (interrupted)
        end.observation = sensor_.values();
    for (DecisionRequest& r : pending_)
        if (r.agent == &agent)
            r.agent = nullptr;  // an answer would act in the next episode
    agent.pendingReward_ = 0;
    agent.endRequested_ = false;
    agent.episodeStart_ = true;
    agent.stepCount_ = 0;
    ++agent.completedEpisodes_;
    if (Policy* p = PolicyOf(agent.behavior.behaviorName))
        p->EpisodeEnded(end);
    if (episodeEnded)
        episodeEnded(end);
    // Comes last, after the counters are reset and the end is reported, because it may unregister
    // agents.
    agent.OnEpisodeBegin();
}

void Academy::FixedStep(float) {
    // Agents may leave during the calls below (an episode start reloads the level): walk a copy and
    // skip those no longer registered.
    const std::vector<Agent*> snapshot = agents_;
    auto live = [this](Agent* a) { return std::find(agents_.begin(), agents_.end(), a) != agents_.end(); };

    for (Agent* a : snapshot) {
        if (!live(a))
            continue;
        // Rewards add up between decisions: five steps of 0.1 reach the next request as 0.5.
        a->pendingReward_ += a->stepReward_;
        a->stepReward_ = 0;
        if (a->endRequested_)
            EndEpisode(*a, false);
    }
    // A trainer that has not answered yet keeps its agents waiting.
    if (deferred_ && !pending_.empty())
        return;

    pending_.clear();
    pendingObservations_.clear();
    struct Gathered {
        DecisionRequest request;
        size_t offset;  // first float in observed
    };
    std::vector<Gathered> gathered;
    std::vector<float> observed;
    for (Agent* a : snapshot) {
        if (!live(a) || !a->isActiveAndEnabled())
            continue;
        // With a period of 5, an agent that decides on step 1 counts down from 5 and decides again
        // on step 6.
        if (--a->stepsToDecision_ > 0)
            continue;
        a->stepsToDecision_ = std::max(1, a->behavior.decisionPeriod);
        sensor_.Clear();
        a->CollectObservations(sensor_);
        if (sensor_.empty())
            continue;
        if (static_cast<int>(sensor_.values().size()) != a->behavior.observationSize) {
            engine::log::Error("Agent {}: observed {} values, its behaviour {} takes {}", a->agentId_,
                               sensor_.values().size(), a->behavior.behaviorName,
                               a->behavior.observationSize);
            continue;
        }
        // With maxStep 100, the hundredth decision still happens; the next due one ends the
        // episode as interrupted instead, and the agent then waits a full period.
        if (a->behavior.maxStep > 0 && a->stepCount_ >= a->behavior.maxStep) {
            EndEpisode(*a, true);
            continue;
        }
        DecisionRequest r;
        r.agent = a;
        r.agentId = a->agentId_;
        r.reward = a->pendingReward_;
        r.episodeStart = a->episodeStart_;
        a->pendingReward_ = 0;
        a->episodeStart_ = false;
        ++a->stepCount_;
        // The offset is kept because sorting moves the requests but not their floats.
        gathered.push_back({r, observed.size()});
        observed.insert(observed.end(), sensor_.values().begin(), sensor_.values().end());
    }
    // One batch per behaviour, agents in the order they registered.
    std::stable_sort(gathered.begin(), gathered.end(), [](const Gathered& x, const Gathered& y) {
        return x.request.agent->behavior.behaviorName < y.request.agent->behavior.behaviorName;
    });
    pendingObservations_.reserve(observed.size());
    for (const Gathered& g : gathered) {
        const auto size = static_cast<size_t>(g.request.agent->behavior.observationSize);
        pendingObservations_.insert(pendingObservations_.end(), observed.begin() + g.offset,
                                    observed.begin() + g.offset + size);
    }
    size_t at = 0;
    for (Gathered& g : gathered) {
        const auto size = static_cast<size_t>(g.request.agent->behavior.observationSize);
        // The spans point into the buffer, so they are taken only after it has been filled;
        // growing it later could leave them dangling.
        g.request.observation = std::span<const float>(pendingObservations_).subspan(at, size);
        at += size;
        pending_.push_back(g.request);
    }
    // Deferred requests are counted here too, before they are answered.
    decisions_ += pending_.size();
    if (deferred_)
        return;
    size_t row = 0;
    for (size_t first = 0; first < pending_.size();) {
        const BehaviorParameters& b = pending_[first].agent->behavior;
        size_t end = first + 1;
        while (end < pending_.size() && pending_[end].agent->behavior.behaviorName == b.behaviorName)
            ++end;
        // Three requests of 4 floats take 12 floats, so the next behaviour's slice starts 12
        // further on.
        const size_t floats = (end - first) * static_cast<size_t>(b.observationSize);
        Decide(b, std::span<const DecisionRequest>(pending_).subspan(first, end - first),
               std::span<const float>(pendingObservations_).subspan(row, floats));
        row += floats;
        first = end;
    }
    pending_.clear();
    pendingObservations_.clear();
}

void Academy::Decide(const BehaviorParameters& behavior, std::span<const DecisionRequest> requests,
                     std::span<const float> observations) {
    const auto actionSize = static_cast<size_t>(behavior.continuousActions);
    // Values that neither the policy nor the heuristic writes stay 0.
    actions_.assign(requests.size() * actionSize, 0.0f);
    Policy* policy = PolicyOf(behavior.behaviorName);
    if (policy) {
        policy->Decide(requests, observations, actions_);
    } else {
        for (size_t i = 0; i < requests.size(); ++i) {
            ActionBuffers buffers{std::span<float>(actions_).subspan(i * actionSize, actionSize)};
            requests[i].agent->Heuristic(buffers);
        }
    }
    // Acting may destroy agents further on in the batch (a snap ends a level): check each one.
    for (size_t i = 0; i < requests.size(); ++i) {
        Agent* a = requests[i].agent;
        if (std::find(agents_.begin(), agents_.end(), a) == agents_.end())
            continue;
        a->OnActionReceived({std::span<float>(actions_).subspan(i * actionSize, actionSize)});
    }
}

void Academy::Act(std::span<const float> actions, int actionSize) {
    // Once moved out, these requests are beyond Unregister's reach, so the registration check
    // below has to catch agents that leave during the loop.
    const std::vector<DecisionRequest> requests = std::move(pending_);
    pending_.clear();
    std::vector<float> row(static_cast<size_t>(actionSize));
    for (size_t i = 0; i < requests.size(); ++i) {
        Agent* a = requests[i].agent;
        if (!a || std::find(agents_.begin(), agents_.end(), a) == agents_.end())
            continue;
        // Skipped requests still use up their row: with actionSize 2, request 3 reads floats 6 and
        // 7 whoever was skipped before it.
        std::copy_n(actions.begin() + static_cast<std::ptrdiff_t>(i) * actionSize, actionSize, row.begin());
        a->OnActionReceived({row});
    }
    pendingObservations_.clear();
}

}  // namespace agents
