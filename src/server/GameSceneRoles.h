#pragma once
// The roles of the game scenes: how a game server admits, follows and lets go of its clients, and how a
// local game scene (a host's solo play, a trainee's training) seats the process's own player.

#include "core/SceneRoles.h"

namespace server {

// "Server": admits a client as a queued player (hidden from every running match) with a hidden player
// object, completes his record once connected and starts matchmaking, and cleans up after him.
SceneRole GameServerRole();
// "Host" and "Trainee": seats the local player when the scene loads.
SceneRole LocalGameRole();

}  // namespace server
