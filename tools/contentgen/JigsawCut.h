#pragma once
// Cuts a rectangular picture into classic jigsaw pieces on a grid: straight outer edges, and inner edges
// that each carry one tab on a jittered chain of cubic Bezier curves. Every inner edge is generated once
// and walked by both of its pieces (forwards by one, backwards by the other), so the pieces share their
// boundaries point for point and tile the picture with no gap and no overlap.

#include "Geometry.h"

#include <cstdint>
#include <vector>

namespace contentgen {

struct CutOptions {
    int columns = 4;
    int rows = 3;
    double cellSize = 1;  // board units
    std::uint64_t seed = 1;
};

struct PieceOutline {
    int column = 0, row = 0;   // row 0 is the top row
    Vec2 home;                 // centre of the piece's cell, where its mesh has its origin
    std::vector<Vec2> points;  // closed, counter-clockwise, in board units
};

struct Cut {
    int columns = 0, rows = 0;
    double width = 0, height = 0;  // the picture spans [-width/2, width/2] x [-height/2, height/2]
    // In reading order: the top row left to right, then the next row down.
    std::vector<PieceOutline> pieces;
};

// Shape limits, as fractions of an edge's length. They keep each tab in the middle band of its edge and
// shallower than a quarter of it, so no tab of a piece reaches another edge's tab or a corner, and the
// curves of one edge never cross.
struct TabLimits {
    static constexpr double kCentreJitter = 0.04;  // tab centre moves this far from the middle
    static constexpr double kNeckHalfWidthMin = 0.055, kNeckHalfWidthMax = 0.075;
    static constexpr double kHeadHalfWidthMin = 0.11, kHeadHalfWidthMax = 0.135;
    static constexpr double kNeckHeightMin = 0.06, kNeckHeightMax = 0.09;
    static constexpr double kHeadHeightMin = 0.19, kHeadHeightMax = 0.235;
    static constexpr double kShoulderWave = 0.02;  // the straight parts bow this much at most
    // Inner grid corners move this far (fraction of a cell) in each direction.
    static constexpr double kCornerJitter = 0.07;
    // Flattening tolerance, fraction of an edge's length.
    static constexpr double kFlatness = 0.005;
};

Cut CutJigsaw(const CutOptions& options);

}  // namespace contentgen
