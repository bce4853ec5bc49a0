#pragma once
// A desktop's stand-in for a tracked hand (--xr sim): the hand sits on the ray from the camera through
// the mouse pointer, at a fixed depth in front of the camera, pointing along that ray; the left mouse
// button is its trigger. So the hand's pointer line ends where the mouse points, and a piece steered by
// the hand follows the mouse.

#include <xr/SimulatedRuntime.h>

#include <engine/Math.h>

#include <functional>

namespace engine {
class Transform;
class World;
}  // namespace engine
namespace render {
class Camera;
}

namespace xr {

// The ray through a pixel of the view (x right, y up from the bottom left), from the camera's position,
// in world space. Its direction is unit length.
struct Ray {
    engine::Vector3 origin, direction;
};
Ray ScreenRay(const engine::Transform& camera, float verticalFieldOfView, engine::Vector2 pixel, int width,
              int height);

// The rotation that turns +z to `forward`, keeping +y as near `up` as it can.
engine::Quaternion LookRotation(engine::Vector3 forward, engine::Vector3 up = engine::Vector3::up());

// Drives `hand` of the runtime from the World's mouse at each poll, through the camera `camera` gives
// (none: the hand stays), over the input layer's screen size. The hand's pose is in the room, and the
// room is the parent of the camera (the XR avatar's origin); `depth` is in the camera's units.
void FollowMouse(SimulatedRuntime& runtime, engine::World& world, Hand hand,
                 std::function<const render::Camera*()> camera, float depth);

}  // namespace xr
