#pragma once
// The screen's side of a match: what the level manager asks for (MatchEvents: the game-over display, the
// leave after it, a canvas line, the shop menu) shown on the local player's own canvas and menu.

#include <engine/World.h>

class CanvasActions;
class Puzzlers;

namespace ui {

// Subscribes this World's screen to its match events; once per World, before its scenes run.
void InstallMatchScreen(engine::World& world);

// The in-game canvas of the local player's root object; null on a pure server or without it.
CanvasActions* LocalCanvas(engine::World& world);
// The same, asked of a root: the canvas of its process's local player (a root of another player has none
// of its own there).
CanvasActions* CanvasOf(const Puzzlers& root);

}  // namespace ui
