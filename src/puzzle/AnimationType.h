#pragma once
// How a room or puzzle animates; travels as a 32-bit integer in documents.

#include <cstdint>

enum class AnimationType : std::int32_t { PUZZLE = 0, WALL = 1, VIEWFINDER = 2, INHERIT = 3 };
