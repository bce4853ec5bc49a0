#include "player/AgentSteering.h"

#include "puzzle/PuzzlePiece.h"

#include <engine/Transform.h>

#include <algorithm>
#include <cmath>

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
    // Each axis at full speed until it is home: both axes then arrive together within the fewest
    // decisions the larger one needs, which heading along the straight line would not (its shorter axis
    // is rounded down to a slower drag).
    const engine::Vector2 offset{observation.direction.x * observation.distance,
                                 observation.direction.y * observation.distance};
    auto axis = [](float d) { return std::abs(d) <= kHomeTolerance ? 0.0f : std::copysign(kActionLimit, d); };
    return {axis(offset.x), axis(offset.y)};
}

engine::Vector2 AgentSteering::ActionToDelta(engine::Vector2 action, float speed) {
    const float x = std::clamp(action.x, -kActionLimit, kActionLimit);
    const float y = std::clamp(action.y, -kActionLimit, kActionLimit);
    return {std::floor(speed * x), std::floor(speed * y)};
}

float AgentSteering::MovePerDelta(float speed, float step) {
    return speed * PuzzlePiece::kMoveScale * step * std::min(1.0f, speed * step);
}
