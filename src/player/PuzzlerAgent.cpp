#include "player/PuzzlerAgent.h"

#include "player/LevelEpisodes.h"
#include "player/PuzzlePieceSelectors.h"
#include "player/PuzzlerController.h"
#include "puzzle/Puzzle.h"
#include "puzzle/PuzzlePiece.h"

#include <engine/GameObject.h>
#include <engine/Transform.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>

namespace {

using TrainingMode = Korvel::GameManager::TrainingMode;

bool BoardComplete(const Puzzle& board) {
    return !board.puzzle.empty() &&
           std::all_of(board.puzzle.begin(), board.puzzle.end(),
                       [](const PuzzlePiece* p) { return p && p->inPosition.Value(); });
}

}  // namespace

PuzzlerController* PuzzlerAgent::controller() const {
    return heldController_.Get(gameObject());
}

net::NetworkObject* PuzzlerAgent::rootObject() const {
    // The networked root of the avatar: on the avatar's own object or the nearest ancestor.
    return puzzle::HeldInAncestors(heldRoot_, transform());
}

PuzzlePieceSelectors* PuzzlerAgent::selector() const {
    const net::NetworkObject* root = rootObject();
    return root ? heldSelector_.Get(root->gameObject()) : nullptr;
}

PuzzlerController* PuzzlerAgent::SteeredController() const {
    PuzzlerController* c = controller();
    const net::NetworkObject* root = c && c->isAgent ? rootObject() : nullptr;
    return root && root->IsOwner() ? c : nullptr;
}

std::uint64_t PuzzlerAgent::OwnerId(const PuzzlerController* c) const {
    if (c && c->ownerId != 0)
        return c->ownerId;
    const net::NetworkObject* root = rootObject();
    return root ? root->NetworkObjectId() : 0;
}

TrainingMode PuzzlerAgent::trainingMode() const {
    return Korvel::GameManager::trainingMode();
}

PuzzlePiece* PuzzlerAgent::HeldPiece(const PuzzlerController& c) {
    return held_.Held(c, net::NetworkManager::Of(world()));
}

PuzzlePiece* PuzzlerAgent::HeldPiece() {
    const PuzzlerController* c = controller();
    return c ? HeldPiece(*c) : nullptr;
}

void PuzzlerAgent::OnDragAction(DragPhase phase, engine::Vector2 delta) {
    switch (phase) {
        case DragPhase::Started:
            break;
        case DragPhase::Performed:
            agentMovement = delta;
            isMoved = true;
            break;
        case DragPhase::Canceled:
            isMoved = false;
            break;
    }
}

void PuzzlerAgent::CollectObservations(agents::VectorSensor& sensor) {
    const PuzzlerController* c = SteeredController();
    if (!c)
        return;
    PuzzlePiece* piece = HeldPiece(*c);
    if (!piece)
        return;
    const AgentObservation o = AgentSteering::Observe(*piece);
    sensor.AddObservation(o.direction);
    sensor.AddObservation(o.distance);
}

void PuzzlerAgent::Heuristic(agents::ActionBuffers& actionsOut) {
    heuristicOnly = true;
    // No human drives this seat: the drag comes from steering home, once per decision.
    if (PuzzlePiece* piece = HeldPiece())
        OnDragAction(DragPhase::Performed, AgentSteering::SteerHome(AgentSteering::Observe(*piece)));
    actionsOut.continuousActions[0] = agentMovement.x;
    actionsOut.continuousActions[1] = agentMovement.y;
}

void PuzzlerAgent::OnActionReceived(const agents::ActionBuffers& actions) {
    if (heuristicOnly && !isMoved)
        return;
    ApplyAction({actions.continuousActions[0], actions.continuousActions[1]});
    isMoved = false;
}

void PuzzlerAgent::ApplyAction(engine::Vector2 action) {
    const PuzzlerController* c = controller();
    PuzzlePiece* piece = c ? HeldPiece(*c) : nullptr;
    if (!piece)
        return;
    piece->HandleMove(AgentSteering::ActionToDelta(action, c->agentSettings.speed));
    if (PuzzlePieceSelectors* s = selector())
        s->puzzlePiecePosition = piece->transform().localPosition();
}

void PuzzlerAgent::FixedUpdate() {
    // Looked up once for the whole step: nothing below removes the controller or moves the avatar.
    PuzzlerController* c = SteeredController();
    if (!c)
        return;
    if (PuzzlePiece* piece = HeldPiece(*c)) {
        // The snap test runs every physics step; a piece that snapped in waits for the selector's next.
        if (piece->pieceEnabled)
            SetReward(piece->CheckDistance(OwnerId(c)) ? kSnapReward : kStepReward);
        else
            SetReward(kStepReward);
        if (piece->boundaryHit)
            SetReward(kStepReward);
    }
    const TrainingMode mode = trainingMode();
    if (mode == TrainingMode::DISABLED)
        return;
    if (mode == TrainingMode::PUZZLEPIECE) {
        PuzzlePiece* piece = HeldPiece(*c);
        if (piece && piece->inPosition.Value()) {
            if (piece->IsServer())
                piece->movable = true;
            piece->pieceEnabled = true;
            SetReward(kTrainingGoalReward);
            EndEpisode();
        }
    } else if (mode == TrainingMode::PUZZLE) {
        Puzzle* board = c->board();
        if (board && BoardComplete(*board) && !boardRewarded_) {
            boardRewarded_ = true;
            SetReward(kTrainingGoalReward);
        }
    }
    LevelEpisodes* levels = world().Shared<LevelEpisodes>();
    if (levels && levels->EpisodeComplete(OwnerId(c))) {
        SetReward(kEpisodeCompleteReward);
        EndEpisode();
    }
}

void PuzzlerAgent::OnEpisodeBegin() {
    const TrainingMode mode = trainingMode();
    PuzzlerController* c = mode == TrainingMode::DISABLED ? nullptr : SteeredController();
    if (!c)
        return;
    boardRewarded_ = false;
    if (mode == TrainingMode::PUZZLEPIECE) {
        if (PuzzlePiece* piece = HeldPiece(*c))
            piece->ResetDropPosition();
        // The placed piece stays in position until the level change destroys it: let go of it, or every
        // step until then would end another episode. The selector places the next piece where the last
        // one was let go, here the slot just filled: the next episode starts at the drop instead.
        if (PuzzlePieceSelectors* s = selector()) {
            s->ResetPuzzlePiece();
            s->puzzlePiecePosition = engine::Vector3::zero();
        }
        c->puzzlePiece = nullptr;
    }
    if (LevelEpisodes* levels = world().Shared<LevelEpisodes>()) {
        const std::uint64_t owner = OwnerId(c);
        levels->ClearEpisodeComplete(owner);
        levels->NextLevel(owner);
    }
}
