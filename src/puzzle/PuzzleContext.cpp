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
    if (SetupUI* setup = world.Shared<SetupUI>())
        return setup->mode;
    return LevelMode(world);
}

Mode LevelMode(const engine::World& world) {
    MatchContext* levels = Levels(world);
    return levels ? levels->LevelMode() : Mode::NONE;
}

BoardSeat* ControllerOf(const PooledObject* ownerRecord) {
    if (!ownerRecord || !ownerRecord->networkObject)
        return nullptr;
    engine::GameObject& root = ownerRecord->networkObject->gameObject();
    if (root.destroyed())
        return nullptr;
    if (auto* r = root.GetComponent<SeatRoot>())
        return r->ActiveSeat();
    return root.GetComponentInChildren<BoardSeat>(true);
}

BoardSeat* OwnerController(const engine::World& world, const PooledObject* ownerRecord,
                           std::uint64_t ownerId) {
    if (BoardSeat* c = ControllerOf(ownerRecord))
        return c;
    const net::NetworkManager* manager = net::NetworkManager::Of(world);
    net::NetworkObject* root = manager && ownerId != 0 ? manager->GetSpawnedObject(ownerId) : nullptr;
    if (!root || root->gameObject().destroyed())
        return nullptr;
    return root->gameObject().GetComponentInChildren<BoardSeat>(true);
}

}  // namespace puzzle
