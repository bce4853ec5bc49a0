#pragma once
// What an agent observes at a decision: a flat vector of floats, written in a fixed order by the agent's
// observation step. An agent that writes nothing makes no decision that step.

#include <engine/Math.h>

#include <span>
#include <vector>

namespace agents {

class VectorSensor {
  public:
    void AddObservation(float value) { values_.push_back(value); }
    void AddObservation(engine::Vector3 v) {
        values_.push_back(v.x);
        values_.push_back(v.y);
        values_.push_back(v.z);
    }
    std::span<const float> values() const { return values_; }
    bool empty() const { return values_.empty(); }
    void Clear() { values_.clear(); }

  private:
    std::vector<float> values_;
};

// The actions of one decision, continuous only; the agent reads them in its action step and fills them
// in its heuristic step.
struct ActionBuffers {
    std::span<float> continuousActions;
};

}  // namespace agents
