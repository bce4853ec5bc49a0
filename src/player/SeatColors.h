#pragma once
// The highlight colour of each seat of a match, which shows on every client whose piece sits where: the
// Okabe-Ito set of eight colours, which people with the common colour-vision deficiencies (red-green and
// blue-yellow) still tell apart. A match seats at most five, so yellow (the colour of an empty slot's
// shell in the battle and jigsaw modes) and black (which cannot glow) come last.

#include <engine/Math.h>

#include <array>
#include <cstddef>

namespace seat_colors {

constexpr float kChannel = 255;

inline constexpr std::array<engine::Color, 8> kPalette{{
    {0 / kChannel, 114 / kChannel, 178 / kChannel, 1},    // blue
    {230 / kChannel, 159 / kChannel, 0 / kChannel, 1},    // orange
    {0 / kChannel, 158 / kChannel, 115 / kChannel, 1},    // bluish green
    {204 / kChannel, 121 / kChannel, 167 / kChannel, 1},  // reddish purple
    {86 / kChannel, 180 / kChannel, 233 / kChannel, 1},   // sky blue
    {213 / kChannel, 94 / kChannel, 0 / kChannel, 1},     // vermillion
    {240 / kChannel, 228 / kChannel, 66 / kChannel, 1},   // yellow
    {0, 0, 0, 1},                                         // black
}};

// BoardSeat 0 is the first; seats beyond the palette take its colours again.
constexpr engine::Color SeatColor(std::size_t seat) {
    return kPalette[seat % kPalette.size()];
}

}  // namespace seat_colors
