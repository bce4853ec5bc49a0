#pragma once
// The pointer of this process: its lock mode and whether it is drawn. A window applies it; headless roles
// and tests read it.

namespace Korvel {

enum class CursorLockMode { None = 0, Locked = 1, Confined = 2 };

struct CursorState {
    CursorLockMode lockState = CursorLockMode::None;
    bool visible = true;
};

// The cursor of the current World.
CursorState& Cursor();

}  // namespace Korvel
