#pragma once
// The steering arithmetic of a learning agent, shared by the agent, its heuristic and the trainer: what
// the agent observes of its held piece, how an action becomes a drag delta, and the heuristic that
// heads straight home.

#include <engine/Math.h>

class PuzzlePiece;

// What the learning agent observes of its held piece: the unit direction from the piece's local position
// to its home (board-local) and the distance between them, in local units.
struct AgentObservation {
    engine::Vector3 direction;
    float distance = 0;
};

struct AgentSteering {
    // Each action component lies in -kActionLimit..kActionLimit.
    static constexpr float kActionLimit = 1;

    // An axis this close to home (board-local units, well inside the snap distance) is left alone.
    static constexpr float kHomeTolerance = 0.01f;

    // Heads for home at full speed on each axis of the board plane that is not yet home: the action's
    // components are the range's edges or 0.
    static engine::Vector2 SteerHome(const AgentObservation& observation);
    static AgentObservation Observe(const PuzzlePiece& piece);
    // The drag delta of an action: each component clamped to -1..1, times the speed, rounded down.
    static engine::Vector2 ActionToDelta(engine::Vector2 action, float speed);
    // Board-local distance one physics step of drag `delta` moves a held piece at `speed`, per unit of
    // delta: the piece moves delta × speed × kMoveScale × step, eased by min(1, speed × step).
    static float MovePerDelta(float speed, float step);
};
