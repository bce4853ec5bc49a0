#pragma once
// Triangulation of a simple polygon by ear clipping.

#include "Geometry.h"

#include <array>
#include <cstdint>
#include <vector>

namespace contentgen {

// Triangles of a simple counter-clockwise polygon, as counter-clockwise index triples into it; n - 2 of
// them. Throws std::invalid_argument for fewer than three points.
std::vector<std::array<std::uint32_t, 3>> Triangulate(const std::vector<Vec2>& polygon);

}  // namespace contentgen
