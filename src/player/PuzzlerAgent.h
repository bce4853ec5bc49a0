#pragma once
// The learning agent of an agent seat. Each decision it observes its held piece (the unit direction to
// the piece's home and the distance, board-local), and its action drags the piece as a human's drag
// would: HandleMove with the action clamped, scaled by the agent's speed and rounded down. Each physics
// step it runs the piece's snap test and sets its reward; in training it ends its episodes and asks for
// the next level. Its behaviour's model decides when one is loaded; otherwise its heuristic steers home,
// feeding agentMovement and isMoved as a drag would. Only the process that owns the agent (the server)
// steers; elsewhere it observes nothing and so never decides.

#include "core/GameManager.h"
#include "player/AgentSteering.h"
#include "player/HeldPieceWatch.h"
#include "puzzle/HeldComponent.h"

#include <agents/Agent.h>

#include <engine/Math.h>

#include <cstdint>

class PuzzlePiece;
class PuzzlePieceSelectors;
class PuzzlerController;
namespace net {
class NetworkObject;
}

class PuzzlerAgent : public agents::Agent {
  public:
    // Rewards of the step, set, not added.
    static constexpr float kSnapReward = 0.5f;
    static constexpr float kStepReward = -0.1f;
    static constexpr float kTrainingGoalReward = 1.0f;
    static constexpr float kEpisodeCompleteReward = 0.5f;

    engine::Vector2 agentMovement;  // the last drag delta, the heuristic's output
    bool heuristicOnly = false;     // set once the heuristic has been asked for actions
    bool isMoved = false;           // a drag delta is waiting to be applied

    // The drag input of the heuristic: performed stores the delta, canceled clears isMoved.
    enum class DragPhase { Started, Performed, Canceled };
    void OnDragAction(DragPhase phase, engine::Vector2 delta);

    void OnEpisodeBegin() override;
    void CollectObservations(agents::VectorSensor& sensor) override;
    void OnActionReceived(const agents::ActionBuffers& actions) override;
    void Heuristic(agents::ActionBuffers& actionsOut) override;

    // The action path: moves the held piece by the action; nothing without a held piece.
    void ApplyAction(engine::Vector2 action);

    void FixedUpdate() override;

  private:
    PuzzlerController* controller() const;
    PuzzlePieceSelectors* selector() const;
    // The seat's controller while this process steers the agent (an agent seat whose root it owns), else
    // null. A callback asks once and hands it down.
    PuzzlerController* SteeredController() const;
    std::uint64_t OwnerId(const PuzzlerController* c) const;
    Korvel::GameManager::TrainingMode trainingMode() const;
    PuzzlePiece* HeldPiece(const PuzzlerController& c);
    PuzzlePiece* HeldPiece();
    net::NetworkObject* rootObject() const;

    HeldPieceWatch held_;
    // Looked up every step: held while they stay on their objects.
    mutable puzzle::HeldComponent<PuzzlerController> heldController_;
    mutable puzzle::HeldComponent<net::NetworkObject> heldRoot_;
    mutable puzzle::HeldComponent<PuzzlePieceSelectors> heldSelector_;
    // The board-complete reward of PUZZLE training is given once a board, not each step until the
    // monitor moves on.
    bool boardRewarded_ = false;
};
