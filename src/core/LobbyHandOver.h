#pragma once
// What a player's process keeps of its lobby while the lobby sends it on to a game server: the id it had
// on the lobby, which its root object reports to the game server once there, and whether it is between
// the two connections. Kept by the World, not by the lobby scene's objects, which go with that scene.

#include <engine/World.h>

#include <cstdint>

struct LobbyHandOver {
    std::uint64_t serverClientId = 0;
    // From the lobby's port until the client starts for the game server: the lobby's closing of the
    // connection is expected then.
    bool inProgress = false;

    static LobbyHandOver& Of(engine::World& world) { return world.Local<LobbyHandOver>(); }
};
