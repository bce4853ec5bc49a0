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
        seenId_ = p->NetworkObjectId();
        return p;
    }
    const net::NetworkObject* o = network ? network->GetSpawnedObject(seenId_) : nullptr;
    return o && o->gameObject().GetComponent<PuzzlePiece>() == p ? p : nullptr;
}
