#pragma once
// One seat of a match with its board activated and one knocked-out piece handed to the seat's controller,
// the way the piece selector hands pieces over.

#include "../puzzle/PuzzleRig.h"

#include <engine/World.h>

namespace agents_test {

using Mode = Korvel::GameManager::Mode;

constexpr const char* kBoard = "puzzle_12_a";
// Long enough for the knocked-out pieces to come to rest and park.
constexpr double kSettleSeconds = 4;

// The first knocked-out piece of a board (server side).
inline PuzzlePiece* FirstKnockedOut(Puzzle& board) {
    for (PuzzlePiece* p : board.puzzle)
        if (p->movable.Value() && p->puzzlebox.Value())
            return p;
    return nullptr;
}

// Hands `piece` (on the process that moves it) to `controller`, held at `offset` from its slot in the
// board plane, as the selector does.
inline void Hold(PuzzlePiece& piece, PuzzlerController& controller, std::uint64_t ownerId,
                 engine::Vector2 offset) {
    piece.pieceSelectable = true;
    PuzzlePieceConfiguration c;
    c.isKinematic = c.isPlayerPiece = c.gravity = c.resetStartingRotation = true;
    c.ownerId = ownerId;
    piece.Enable(c);
    const engine::Vector3 home = piece.startingPosition.Value();
    piece.transform().SetLocalPosition(
        {home.x + offset.x, home.y + offset.y, home.z - PuzzlePiece::kSelectedDepth});
    controller.puzzlePiece = &piece;
}

// Distance from the slot in the board plane.
inline float PlaneDistance(const PuzzlePiece& piece) {
    const engine::Vector3 here = piece.transform().localPosition();
    const engine::Vector3 home = piece.startingPosition.Value();
    return engine::Vector2{home.x - here.x, home.y - here.y}.magnitude();
}

}  // namespace agents_test
