/*
 * Walks the steps backwards, so that each advantage builds on its successor's in a single pass.
 */
#include <agents/Gae.h>

namespace agents {

void ComputeGae(std::span<const Transition> steps, float gamma, float lambda, std::span<float> advantages,
                std::span<float> returns) {
    float next = 0;  // advantage of the following step within the same episode
    for (size_t i = steps.size(); i-- > 0;) {
        const Transition& t = steps[i];
        const bool last = i + 1 == steps.size();
        const bool continues = !t.terminal && !t.cut && !last;
        const float nextValue = t.terminal ? 0.0f : (continues ? steps[i + 1].value : t.nextValue);
        const float delta = t.reward + gamma * nextValue - t.value;
        // Rewards 1 and 1, values 0, gamma 0.5, lambda 1, second step terminal: the second
        // advantage is 1, the first 1 + 0.5 * 1 = 1.5.
        const float advantage = delta + (continues ? gamma * lambda * next : 0.0f);
        advantages[i] = advantage;
        returns[i] = advantage + t.value;
        next = advantage;
    }
}

}  // namespace agents
