/*
 * Answers which managers, mode and board seat apply in a given World, keeping no state of its own.
 * A seat is looked for in two stages: first on the root object of the owner's registry record,
 * then on the object the network has spawned under the owner's id. A look-up that finds nothing
 * ends in null or Mode::NONE, so callers must test what they get back.
 */
#include "puzzle/PuzzleContext.h"

#include "core/SetupUI.h"
#include "puzzle/BoardSeat.h"
#include "puzzle/MatchContext.h"
#include "puzzle/ScoreManager.h"

#include <engine/GameObject.h>
#include <engine/World.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

namespace puzzle {

using Mode = Korvel::GameManager::Mode;

MatchContext* Levels(const engine::World& world) {
    return MatchContext::Of(world);
}
ScoreManager* Scores(const engine::World& world) {
    return world.Shared<ScoreManager>();
}

Mode DeploymentMode(const engine::World& world) {
    // A SetupUI decides even when its mode is NONE; level management is asked just when there is
    // no SetupUI at all.
    if (SetupUI* setup = world.Shared<SetupUI>())
        return setup->mode;
    return LevelMode(world);
}

Mode LevelMode(const engine::World& world) {
    MatchContext* levels = Levels(world);
    return levels ? levels->LevelMode() : Mode::NONE;
}

namespace {

// The seat on a root object: its SeatRoot's active seat, or the first seat below it where the root has no
// SeatRoot (rigs that seat a bare controller).
BoardSeat* SeatOn(engine::GameObject& root, SeatRoot* seatRoot) {
    // On a root with a SeatRoot its answer is final: a null active seat is returned as null,
    // without searching the children.
    if (seatRoot)
        return seatRoot->ActiveSeat();
    return root.GetComponentInChildren<BoardSeat>(true);
}

engine::GameObject* LiveRoot(const PooledObject* ownerRecord) {
    if (!ownerRecord || !ownerRecord->networkObject)
        return nullptr;
    engine::GameObject& root = ownerRecord->networkObject->gameObject();
    // A record can still point at an object already destroyed, which counts as having no root.
    return root.destroyed() ? nullptr : &root;
}

BoardSeat* SpawnedOwnerSeat(const engine::World& world, std::uint64_t ownerId) {
    const net::NetworkManager* manager = net::NetworkManager::Of(world);
    // Owner id 0 is not looked up, so it yields null.
    net::NetworkObject* root = manager && ownerId != 0 ? manager->GetSpawnedObject(ownerId) : nullptr;
    if (!root || root->gameObject().destroyed())
        return nullptr;
    return root->gameObject().GetComponentInChildren<BoardSeat>(true);
}

}  // namespace

BoardSeat* ControllerOf(const PooledObject* ownerRecord) {
    engine::GameObject* root = LiveRoot(ownerRecord);
    return root ? SeatOn(*root, root->GetComponent<SeatRoot>()) : nullptr;
}

BoardSeat* ControllerOf(const PooledObject* ownerRecord, HeldComponent<SeatRoot>& heldRoot) {
    engine::GameObject* root = LiveRoot(ownerRecord);
    return root ? SeatOn(*root, heldRoot.Get(*root)) : nullptr;
}

BoardSeat* OwnerController(const engine::World& world, const PooledObject* ownerRecord,
                           std::uint64_t ownerId) {
    // The second stage also runs when a record exists but its root is gone or has no seat.
    if (BoardSeat* c = ControllerOf(ownerRecord))
        return c;
    return SpawnedOwnerSeat(world, ownerId);
}

BoardSeat* OwnerController(const engine::World& world, const PooledObject* ownerRecord, std::uint64_t ownerId,
                           HeldComponent<SeatRoot>& heldRoot) {
    if (BoardSeat* c = ControllerOf(ownerRecord, heldRoot))
        return c;
    return SpawnedOwnerSeat(world, ownerId);
}

}  // namespace puzzle
