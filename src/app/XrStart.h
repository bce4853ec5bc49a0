#pragma once
// The headset a process with a window plays with: the simulated one, whose preferred hand follows the
// mouse (--xr sim), or a real one through OpenXR (--xr openxr, what asking for XR means by default).

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace engine {
class World;
}
namespace render {
class Camera;
}

enum class XrChoice { Sim, OpenXr };

// "sim" or "openxr"; nothing for any other text.
std::optional<XrChoice> ParseXrChoice(std::string_view text);

// Installs the headset's runtime in the World. True when a headset plays; false (with one line on stderr
// beginning with `who`, saying why) when OpenXR finds no runtime or headset: the process then goes on
// without one. The simulated hand is the given one's (true: the left) and sees through `camera`, at
// `depth` in front of it.
bool StartXr(engine::World& world, XrChoice choice, const std::string& who, bool leftHand,
             std::function<const render::Camera*()> camera, float depth);
