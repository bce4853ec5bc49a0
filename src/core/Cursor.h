#pragma once
// The pointer of this process: its lock mode and whether it is drawn. It is the World's one cursor state
// (engine::Application::cursor): a window applies it; headless roles and tests read it.

#include <engine/World.h>

namespace Korvel {

using CursorLockMode = engine::CursorLockMode;
using CursorState = engine::CursorState;

// The cursor of the current World.
CursorState& Cursor();

}  // namespace Korvel
