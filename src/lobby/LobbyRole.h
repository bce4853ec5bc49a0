#pragma once
// The role of the "Lobby" scene: an approved client joins the queue of its mode and enters the lobby.

#include "core/SceneRoles.h"

SceneRole LobbyRole();
