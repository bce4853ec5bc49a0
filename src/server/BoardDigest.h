#pragma once
// The digest of a board's final state, as one process saw it: the board's owner and, for each of its
// pieces, the piece id, its network object id and whether it sits in position. Transforms are left out:
// a piece in flight is where each peer last heard it was, but its replicated flags are the same
// everywhere once the changes before the match's end have arrived. Server and clients log one line per
// board when a match ends; an operator (or the soak) compares them.

#include "core/Ids.h"

#include <cstdint>
#include <string>
#include <vector>

struct BoardDigestPiece {
    std::string pieceId;  // the piece's prefab id within its puzzle
    std::uint64_t networkObjectId = 0;
    bool inPosition = false;
};

// 16 lower-case hex digits; the same for the same owner and set of pieces, in any order.
std::string BoardDigest(ObjectId owner, std::vector<BoardDigestPiece> pieces);

// "board digest MATCHID OWNER HEX (N pieces, K in position)"
std::string BoardDigestLine(const std::string& matchId, ObjectId owner,
                            const std::vector<BoardDigestPiece>& pieces);
