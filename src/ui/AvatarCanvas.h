#pragma once
// The canvases of a human avatar, for the avatar's template: the in-game canvas, the main canvas's menu
// and its two driven panels, in their initial states. Add it after the avatar's controller, which the
// canvas finds when it wakes.

class CanvasActions;
namespace engine {
class GameObject;
}

namespace ui {

// Returns the in-game canvas.
CanvasActions* AddCanvas(engine::GameObject& avatar);

// The menu of a scene without avatars (the "Menu" scene): the menu and its two driven panels.
void AddMenu(engine::GameObject& object);

}  // namespace ui
