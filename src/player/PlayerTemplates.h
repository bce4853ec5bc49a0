#pragma once
// The networked templates of the participants of a match: "Players" (a client's player object), "Agents"
// and "Training-Agent-1".

#include <functional>
#include <vector>

class CanvasActions;
namespace engine {
class GameObject;
class Template;
class World;
}  // namespace engine

// What the screen adds to each human avatar (its canvases), giving back the in-game canvas; headless
// tests leave it out.
using AvatarDressing = std::function<CanvasActions*(engine::GameObject& avatar)>;

std::vector<const engine::Template*> RegisterPlayerTemplates(engine::World& world, AvatarDressing dress = {});
