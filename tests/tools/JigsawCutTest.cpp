/*
 * Checks the geometry of jigsaw cuts: the pieces must tile the picture, depend only on grid and
 * seed, and come in a fixed order. Tiling is tested in two ways, by summing areas over many grids
 * and seeds and by pairing up the directed segments of one cut. Coordinates have their origin at
 * the picture's centre, so x runs from -width/2 to width/2.
 */
#include "JigsawCut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

using namespace contentgen;

struct GridCase {
    int columns, rows;
};
// Includes the extremes: {1, 1} has no inner edge at all and {2, 1} has a single one.
constexpr GridCase kGrids[] = {{8, 6}, {5, 5}, {4, 4}, {4, 3}, {3, 3}, {1, 1}, {2, 1}};
constexpr int kSeedsPerGrid = 40;

TEST(JigsawCut, PiecesAreSimpleAndTheirAreasAddUpToThePicture) {
    for (const GridCase& g : kGrids) {
        for (int seed = 1; seed <= kSeedsPerGrid; ++seed) {
            const Cut cut = CutJigsaw({g.columns, g.rows, 2.5, static_cast<std::uint64_t>(seed)});
            ASSERT_EQ(cut.pieces.size(), size_t(g.columns * g.rows));
            double area = 0;
            for (const PieceOutline& p : cut.pieces) {
                // Asserted first, because the area of an outline that crosses itself would say
                // nothing about the tiling.
                ASSERT_TRUE(IsSimplePolygon(p.points)) << g.columns << "x" << g.rows << " seed " << seed;
                // SignedArea2 gives twice the area, positive for a counter-clockwise outline.
                const double a = SignedArea2(p.points) / 2;
                EXPECT_GT(a, 0) << "outline must run counter-clockwise";
                area += a;
                for (Vec2 q : p.points) {
                    // No piece may reach past the picture's border; the small margin is for
                    // rounding.
                    EXPECT_LE(std::abs(q.x), cut.width / 2 + 1e-9);
                    EXPECT_LE(std::abs(q.y), cut.height / 2 + 1e-9);
                }
            }
            // What a tab adds to one piece its neighbour loses, so the sum is the whole picture.
            // The tolerance grows with the area: 20 by 15 allows 3e-7.
            EXPECT_NEAR(area, cut.width * cut.height, 1e-9 * cut.width * cut.height);
        }
    }
}

TEST(JigsawCut, NeighboursWalkTheSameEdgeInOppositeDirections) {
    // Every directed segment of one piece appears reversed in exactly one other piece, or lies on the
    // border: the pieces share their boundaries point for point.
    const Cut cut = CutJigsaw({8, 6, 2.5, 99});
    // Keyed by exact doubles, so neighbours match only if they use the very same points; values
    // merely close to each other would count as unshared.
    std::map<std::pair<std::pair<double, double>, std::pair<double, double>>, int> segments;
    for (const PieceOutline& p : cut.pieces) {
        for (size_t i = 0; i < p.points.size(); ++i) {
            // The modulo joins the last point to the first and so closes the outline.
            Vec2 a = p.points[i], b = p.points[(i + 1) % p.points.size()];
            ++segments[{{a.x, a.y}, {b.x, b.y}}];
        }
    }
    auto onBorder = [&](Vec2 a, Vec2 b) {
        auto edge = [&](double v, double limit) { return std::abs(std::abs(v) - limit) < 1e-12; };
        // Comparing a.x with b.x demands the same side; otherwise a segment running from the left
        // border to the right one would pass.
        return (edge(a.x, cut.width / 2) && edge(b.x, cut.width / 2) && a.x == b.x) ||
               (edge(a.y, cut.height / 2) && edge(b.y, cut.height / 2) && a.y == b.y);
    };
    for (const auto& [seg, count] : segments) {
        // A segment walked twice in the same direction would mean two pieces lying on the same
        // side of it.
        EXPECT_EQ(count, 1);
        Vec2 a{seg.first.first, seg.first.second}, b{seg.second.first, seg.second.second};
        if (onBorder(a, b))
            continue;
        EXPECT_EQ(segments.count({seg.second, seg.first}), 1u) << "unshared segment at " << a.x << "," << a.y;
    }
}

TEST(JigsawCut, SameSeedSameCutOtherSeedOtherCut) {
    const Cut a = CutJigsaw({5, 5, 3, 7}), b = CutJigsaw({5, 5, 3, 7}), c = CutJigsaw({5, 5, 3, 8});
    // Piece 12 is row 2, column 2 of the 5 by 5 grid, the middle one. All four of its sides are
    // cuts, so a change of seed can show.
    EXPECT_EQ(a.pieces[12].points, b.pieces[12].points);
    EXPECT_NE(a.pieces[12].points, c.pieces[12].points);
    EXPECT_THROW(CutJigsaw({0, 3, 1, 1}), std::invalid_argument);
}

TEST(JigsawCut, PiecesComeInReadingOrderWithTheirCellCentresAsHomes) {
    const Cut cut = CutJigsaw({4, 3, 5, 1});
    EXPECT_EQ(cut.pieces[0].row, 0);
    EXPECT_EQ(cut.pieces[0].column, 0);
    // Four columns of 5 make a width of 20, starting at -10, so the first centre is -10 + 2.5 =
    // -7.5. Likewise the top row is at 7.5 - 2.5 = 5.
    EXPECT_DOUBLE_EQ(cut.pieces[0].home.x, -7.5);
    EXPECT_DOUBLE_EQ(cut.pieces[0].home.y, 5);  // the top row is the highest
    EXPECT_DOUBLE_EQ(cut.pieces[11].home.x, 7.5);
    EXPECT_DOUBLE_EQ(cut.pieces[11].home.y, -5);
}

}  // namespace
