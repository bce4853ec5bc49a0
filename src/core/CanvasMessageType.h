#pragma once
// The line of the in-game canvas that a message goes to.

#include <cstdint>

enum class CanvasMessageType : std::int32_t { ACTION = 0, NOTES = 1 };
