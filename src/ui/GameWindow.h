#pragma once
// What the game shows in its window: the local player's view through its camera, then the canvases
// (the in-game canvas, the menu, the settings panel) drawn from their state with Dear ImGui, then the
// scene fade above everything. The state stays the one truth: a press calls the same operation that
// headless tests call, and nothing is kept in ImGui between frames.

#include <engine/World.h>
#include <window/InputEvent.h>

namespace render {
class Camera;
}
namespace window {
class Window;
}

namespace ui {

// Sets the window's scene drawer, UI drawers and the UI's input handler. Once per window.
void AttachGameWindow(engine::World& world, window::Window& window);

// The camera the window draws through: the one under the local player's object, else any active camera,
// else null (the window then shows the background only).
render::Camera* ViewCamera(engine::World& world);

// Escape closes an open panel first (the settings panel, then the pause menu); true when it did. Otherwise
// the key goes on to the input layer.
bool HandleEscape(engine::World& world);

}  // namespace ui
