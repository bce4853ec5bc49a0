#pragma once
// The registry record of a networked object of a match, and its kind.

#include "core/Ids.h"

#include <cstdint>
#include <string>

namespace net {
class NetworkObject;
}

enum class PoolObjectTypes : std::int32_t { Puzzle = 0, PuzzlePiece = 1, Player = 2, Agent = 3 };

struct PooledObject {
    // Player and Agent: the network object id of the root object. Puzzle and PuzzlePiece: the ownerId of
    // the player or agent that owns the board.
    ObjectId ownerId;
    // Player: the client id (0 for the host's own player); 0 for agents, boards and pieces.
    ClientId clientId;
    std::string address;  // Player: the wallet address from the connection payload
    std::string matchId;  // empty while a player waits in the queue
    // "Players", "Agents"; a piece's id within its puzzle; boards leave it unset.
    std::string prefabId;
    net::NetworkObject* networkObject = nullptr;
    PoolObjectTypes type = PoolObjectTypes::Puzzle;
    bool spawned = false;  // the object has announced that it is spawned on the clients
};
