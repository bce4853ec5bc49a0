#pragma once
// Plays an agent's seat until the learning agent does. Each decision step it observes the held piece the
// way the learning agent does, decides a two-dimensional action (continuous, each component in -1..1) and
// applies it through the agent's action path: HandleMove with the action scaled by the agent's speed.
// Every physics step it runs the piece's snap test, which drops the piece in once it is close enough.
// Only the process that owns the agent (the server) steers; elsewhere the component is inert.

#include "player/HeldPieceWatch.h"

#include <engine/Component.h>
#include <engine/Math.h>

#include <cstdint>
#include <functional>

class PuzzlePiece;
class PuzzlerController;

// What the learning agent observes of its held piece: the unit direction from the piece's local position
// to its home (board-local) and the distance between them, in local units.
struct AgentObservation {
    engine::Vector3 direction;
    float distance = 0;
};

class AgentSteering : public engine::Component {
  public:
    using Decision = std::function<engine::Vector2(const AgentObservation&)>;

    // Physics steps per decision step.
    static constexpr int kDecisionPeriod = 1;

    // The decision of this seat. The learning agent's policy replaces it; the default heads home.
    Decision decide = SteerHome;

    // Heads straight for home at full speed: the observed direction in the board plane, scaled so that
    // its larger component is 1 (the action range's edge). No action at home.
    static engine::Vector2 SteerHome(const AgentObservation& observation);
    static AgentObservation Observe(const PuzzlePiece& piece);
    // The drag delta of an action: each component clamped to -1..1, times the speed, rounded down.
    static engine::Vector2 ActionToDelta(engine::Vector2 action, float speed);

    // The action path: moves the held piece by the action; nothing without a held piece.
    void ApplyAction(engine::Vector2 action);

    void FixedUpdate() override;

  private:
    PuzzlerController* controller() const;
    bool OwnsAgent() const;
    std::uint64_t OwnerId() const;

    PuzzlePiece* HeldPiece();

    HeldPieceWatch held_;
    int stepsToDecision_ = 0;
};
