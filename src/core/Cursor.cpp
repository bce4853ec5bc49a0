/*
 * Looks up the current World's cursor state at each call.
 */
#include "core/Cursor.h"

#include <engine/World.h>

namespace Korvel {

CursorState& Cursor() {
    return engine::World::Current().application().cursor;
}

}  // namespace Korvel
