/*
 * Looks up the level management object a world shares, if any.
 */
#include "puzzle/MatchContext.h"

#include <engine/World.h>

MatchContext* MatchContext::Of(const engine::World& world) {
    return world.Shared<MatchContext>();
}
