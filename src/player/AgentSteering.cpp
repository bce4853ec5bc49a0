#include "player/AgentSteering.h"

#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "puzzle/PuzzlePiece.h"

#include <engine/GameObject.h>
#include <engine/Transform.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kActionLimit = 1;

// The networked root of the avatar: on the avatar's own object or the nearest ancestor.
net::NetworkObject* RootObjectOf(const engine::GameObject& avatar) {
    for (const engine::Transform* t = &avatar.transform(); t; t = t->parent()) {
        if (auto* o = t->gameObject().GetComponent<net::NetworkObject>())
            return o;
    }
    return nullptr;
}

// The selector places the next piece where the last one was left; the learning agent keeps that place
// up to date after each action. Selectors without the field (earlier ones) are left alone.
template <class Selector>
void StoreLastPosition(Selector& selector, engine::Vector3 position) {
    if constexpr (requires { selector.puzzlePiecePosition = position; })
        selector.puzzlePiecePosition = position;
}

}  // namespace

AgentObservation AgentSteering::Observe(const PuzzlePiece& piece) {
    const engine::Vector3 here = piece.transform().localPosition();
    const engine::Vector3 home = piece.startingPosition.Value();
    const engine::Vector3 to = home - here;
    AgentObservation o;
    o.distance = engine::Vector3::Distance(here, home);
    if (o.distance > 0)
        o.direction = to * (1 / o.distance);
    return o;
}

engine::Vector2 AgentSteering::SteerHome(const AgentObservation& observation) {
    const engine::Vector2 flat{observation.direction.x, observation.direction.y};
    const float larger = std::max(std::abs(flat.x), std::abs(flat.y));
    if (larger <= 0)
        return {};
    return flat * (kActionLimit / larger);
}

engine::Vector2 AgentSteering::ActionToDelta(engine::Vector2 action, float speed) {
    const float x = std::clamp(action.x, -kActionLimit, kActionLimit);
    const float y = std::clamp(action.y, -kActionLimit, kActionLimit);
    return {std::floor(speed * x), std::floor(speed * y)};
}

PuzzlerController* AgentSteering::controller() const {
    return gameObject().GetComponent<PuzzlerController>();
}

bool AgentSteering::OwnsAgent() const {
    const net::NetworkObject* root = RootObjectOf(gameObject());
    return root && root->IsOwner();
}

std::uint64_t AgentSteering::OwnerId() const {
    const PuzzlerController* c = controller();
    if (c && c->ownerId != 0)
        return c->ownerId;
    const net::NetworkObject* root = RootObjectOf(gameObject());
    return root ? root->NetworkObjectId() : 0;
}

PuzzlePiece* AgentSteering::HeldPiece() {
    PuzzlerController* c = controller();
    return c ? held_.Held(*c, net::NetworkManager::Of(world())) : nullptr;
}

void AgentSteering::ApplyAction(engine::Vector2 action) {
    PuzzlerController* c = controller();
    PuzzlePiece* piece = HeldPiece();
    if (!piece)
        return;
    piece->HandleMove(ActionToDelta(action, c->agentSettings.speed));
    if (const net::NetworkObject* root = RootObjectOf(gameObject())) {
        if (auto* selector = root->gameObject().GetComponent<PuzzlePieceSelectors>())
            StoreLastPosition(*selector, piece->transform().localPosition());
    }
}

void AgentSteering::FixedUpdate() {
    PuzzlerController* c = controller();
    if (!c || !c->isAgent || !OwnsAgent())
        return;
    PuzzlePiece* held = HeldPiece();
    if (!held || !held->pieceEnabled)
        return;
    PuzzlePiece& piece = *held;
    // The snap test runs every physics step; a piece that snapped in waits for the selector's next.
    if (piece.CheckDistance(OwnerId()))
        return;
    if (--stepsToDecision_ > 0)
        return;
    stepsToDecision_ = kDecisionPeriod;
    ApplyAction(decide(Observe(piece)));
}
