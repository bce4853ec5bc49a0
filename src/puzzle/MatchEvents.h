#pragma once
// What a match asks of the screen of the process that shows it: the game-over display, the leave after
// it, a line on the in-game canvas, the shop menu. The level manager raises them; the screen (ui/) and
// the bot hear them, so match management never reaches into the screen's widgets. One set per World.

#include "core/CanvasMessageType.h"

#include <engine/Event.h>
#include <engine/World.h>

#include <string>

struct MatchEvents {
    engine::Event<const std::string&, const std::string&> gameOver;  // text, description
    engine::Event<> leaveGame;  // the game-over display has been shown long enough
    engine::Event<const std::string&, CanvasMessageType> canvasMessage;
    engine::Event<> shopMenu;
    engine::Event<> settingsButton;  // the in-game settings button of a phone player's canvas

    static MatchEvents& Of(engine::World& world) { return world.Local<MatchEvents>(); }
};
