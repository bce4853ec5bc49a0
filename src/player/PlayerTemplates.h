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

// How far in front of the board a player's eye sits, in world units: it sees the whole board (about 20
// units wide and 15 high, facing -z).
inline constexpr float kAvatarViewDistance = 20;
// The avatar of a headset player, among the root's three.
inline constexpr const char* kXrAvatarName = "XRPrefab";

// What the screen adds to each human avatar (its canvases), giving back the in-game canvas; headless
// tests leave it out.
using AvatarDressing = std::function<CanvasActions*(engine::GameObject& avatar)>;

std::vector<const engine::Template*> RegisterPlayerTemplates(engine::World& world, AvatarDressing dress = {});
