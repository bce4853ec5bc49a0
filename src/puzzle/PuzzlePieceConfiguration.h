#pragma once
// A piece's template state (its snapshot at creation) and the way the selector hands a piece to a player.

#include <engine/Math.h>
#include <net/FixedString.h>

#include <cstdint>

struct PuzzlePieceConfiguration {
    bool isKinematic = false;    // physics kinematic while held
    bool isPlayerPiece = false;  // the held piece follows move input
    bool gravity = true;
    bool resetStartingRotation = false;  // carried
    std::uint64_t ownerId = 0;
    net::FixedString64 matchId;
    net::FixedString32 puzzlePrefabId;
    bool pieceSelectable = false;
    engine::Vector3 puzzleScale;
    engine::Vector3 startingPosition;
    engine::Vector3 startingScale;
    engine::Vector3 startRotationVector3;
    std::int32_t point = 0;
    bool movable = false;
    bool inPosition = false;
};
