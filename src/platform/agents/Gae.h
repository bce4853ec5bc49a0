#pragma once
// Generalised advantage estimation over one agent's transitions in time order. An episode that ended in
// a terminal state has no value after it; one that was cut (a step limit, the end of a rollout) goes on,
// and the value of the state it was cut in stands for the rest.

#include <span>

namespace agents {

struct Transition {
    float reward = 0;
    float value = 0;        // the critic's value of the state the action was taken in
    bool terminal = false;  // the episode ended after this step
    bool cut = false;       // the episode was cut after this step: bootstrap from nextValue
    float nextValue = 0;    // value of the following state where it is not the next transition's
};

// Fills advantages and returns (advantage + value) for steps; the last step, unless terminal, bootstraps
// from its nextValue.
void ComputeGae(std::span<const Transition> steps, float gamma, float lambda, std::span<float> advantages,
                std::span<float> returns);

}  // namespace agents
