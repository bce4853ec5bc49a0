/*
 * Remembers a newly handed piece with its network id, then on later calls looks that id up and
 * compares addresses, so a pointer left behind by a destroyed piece is not followed. A successful
 * search is reused until the network or its departures generation changes.
 */
#include "player/HeldPieceWatch.h"

#include "player/PuzzlerController.h"
#include "puzzle/PuzzlePiece.h"

#include <engine/GameObject.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

PuzzlePiece* HeldPieceWatch::Held(const PuzzlerController& controller, const net::NetworkManager* network) {
    PuzzlePiece* p = controller.puzzlePiece;
    if (!p) {
        seen_ = nullptr;
        return nullptr;
    }
    if (p != seen_) {
        seen_ = p;
        seenComponent_ = p;
        seenId_ = p->NetworkObjectId();
        checkedNetwork_ = nullptr;
        return p;
    }
    if (network && network == checkedNetwork_ && network->DeparturesGeneration() == checkedDepartures_)
        return p;
    // Cleared before the search, so a failed one leaves no earlier success to answer the next
    // call.
    checkedNetwork_ = nullptr;
    const net::NetworkObject* o = network ? network->GetSpawnedObject(seenId_) : nullptr;
    if (!o)
        return nullptr;
    // Still among the components of the object spawned under its id: found by address, then cast once.
    for (const auto& c : o->gameObject().components()) {
        if (c.get() != seenComponent_)
            continue;
        // A different component may by now stand at the old address, so the cast must lead back to
        // the same piece.
        if (dynamic_cast<const PuzzlePiece*>(c.get()) != p)
            return nullptr;
        checkedNetwork_ = network;
        checkedDepartures_ = network->DeparturesGeneration();
        return p;
    }
    return nullptr;
}
