#pragma once
// The networked templates of the participants of a match: "Players" (a client's player object), "Agents"
// and "Training-Agent-1".

#include <vector>

namespace engine {
class Template;
class World;
}  // namespace engine

std::vector<const engine::Template*> RegisterPlayerTemplates(engine::World& world);
