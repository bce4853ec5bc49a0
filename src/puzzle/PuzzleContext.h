#pragma once
// Small look-ups that boards and pieces share: the managers of their World and the deployment's mode
// (whose rules are RulesOf in core/GameModes.h).

#include "core/GameModes.h"
#include "puzzle/HeldComponent.h"

#include <cstdint>

namespace engine {
class World;
}
class MatchContext;
class ScoreManager;
class BoardSeat;
class SeatRoot;
struct PooledObject;

namespace puzzle {

MatchContext* Levels(const engine::World& world);
ScoreManager* Scores(const engine::World& world);
// The deployment's configured mode (SetupUI), or level management's when the process has no SetupUI.
Korvel::GameManager::Mode DeploymentMode(const engine::World& world);
// Level management's current mode; NONE without level management.
Korvel::GameManager::Mode LevelMode(const engine::World& world);
// The seat (the active avatar's controller) on the root object of a Player or Agent record, or null.
BoardSeat* ControllerOf(const PooledObject* ownerRecord);
// The same, with the root's SeatRoot held by the caller from call to call (a held piece asks every step).
BoardSeat* ControllerOf(const PooledObject* ownerRecord, HeldComponent<SeatRoot>& heldRoot);
// The seat of the owner `ownerId`: through its registry record, or, where the registry has none (a
// client registers only boards and pieces), on the owner's root object as spawned in `world`.
BoardSeat* OwnerController(const engine::World& world, const PooledObject* ownerRecord,
                           std::uint64_t ownerId);
BoardSeat* OwnerController(const engine::World& world, const PooledObject* ownerRecord, std::uint64_t ownerId,
                           HeldComponent<SeatRoot>& heldRoot);

}  // namespace puzzle
