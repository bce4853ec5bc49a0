#pragma once
// Why a board's popper wait changes: a piece was placed, or a piece left its place.

#include <cstdint>

enum class PuzzlePiecePointType : std::int32_t { ADD = 0, REMOVE = 1 };
