#include "JigsawCut.h"

#include "Rng.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace contentgen {
namespace {

// An edge-local point: t along the edge from its start (0) to its end (1), h across it to the left, both
// in edge lengths.
struct Knot {
    double t, h;
    double dt, dh;  // direction of travel at the knot
};

// How far the Bezier control points reach along a knot's direction, as a share of the chord.
constexpr double kHandle = 0.42;
// The longest handle at a neck knot, as a share of the neck's height.
constexpr double kNeckHandle = 0.9;
// How much the neck widens towards the head: the sideways part of its direction per unit upwards.
constexpr double kNeckFlare = 0.12;

std::vector<Vec2> TabEdge(Vec2 start, Vec2 end, Rng& rng) {
    using L = TabLimits;
    const double sign = rng.Coin() ? 1.0 : -1.0;
    const double c = 0.5 + rng.Range(-L::kCentreJitter, L::kCentreJitter);
    const double wn = rng.Range(L::kNeckHalfWidthMin, L::kNeckHalfWidthMax);
    const double wh = rng.Range(L::kHeadHalfWidthMin, L::kHeadHalfWidthMax);
    const double hn = rng.Range(L::kNeckHeightMin, L::kNeckHeightMax);
    const double ht = rng.Range(L::kHeadHeightMin, L::kHeadHeightMax);
    const double lean = rng.Range(-0.015, 0.015);  // the head tilts a little to one side
    const double waveL = rng.Range(-L::kShoulderWave, L::kShoulderWave);
    const double waveR = rng.Range(-L::kShoulderWave, L::kShoulderWave);
    const double hm = 0.5 * (hn + ht) + rng.Range(-0.01, 0.01);

    const std::array<Knot, 7> knots = {{
        {0, 0, 1, 0},
        {c - wn, hn, -kNeckFlare, 1},
        {c - wh + lean, hm, 0, 1},
        {c + lean, ht, 1, 0},
        {c + wh + lean, hm, 0, -1},
        {c + wn, hn, -kNeckFlare, -1},
        {1, 0, 1, 0},
    }};

    const Vec2 along = end - start;
    const Vec2 across = along.Left() * sign;
    auto toBoard = [&](double t, double h) { return start + along * t + across * h; };

    std::vector<Vec2> out{start};
    const double tolerance = L::kFlatness * along.Length();
    for (size_t k = 0; k + 1 < knots.size(); ++k) {
        const Knot& a = knots[k];
        const Knot& b = knots[k + 1];
        const double chord = std::hypot(b.t - a.t, b.h - a.h);
        // A handle at a neck knot points down towards the baseline; longer than the neck is high, it would
        // pull the curve below the baseline into a hook.
        auto handle = [&](const Knot& k) {
            double length = kHandle * chord;
            if (k.dh != 0 && k.dt != 0)
                length = std::min(length, kNeckHandle * k.h);
            return Vec2{k.dt, k.dh}.Normalized() * length;
        };
        const Vec2 da = handle(a), db = handle(b);
        // The shoulders bow gently so that straight parts do not look machined.
        const double bowA = k == 0 ? waveL : 0, bowB = k + 1 == knots.size() - 1 ? waveR : 0;
        Cubic curve{toBoard(a.t, a.h), toBoard(a.t + da.x, a.h + da.y + bowA),
                    toBoard(b.t - db.x, b.h - db.y + bowB), toBoard(b.t, b.h)};
        if (k + 2 == knots.size())
            curve.p3 = end;  // exactly, so neighbours meet at the same corner
        Flatten(curve, tolerance, out);
    }
    out.back() = end;
    return out;
}

std::vector<Vec2> Reversed(const std::vector<Vec2>& v) {
    return {v.rbegin(), v.rend()};
}

// Appends an edge's points without its first one, which the previous edge ended on.
void Append(std::vector<Vec2>& outline, const std::vector<Vec2>& edge) {
    outline.insert(outline.end(), edge.begin() + 1, edge.end());
}

}  // namespace

Cut CutJigsaw(const CutOptions& o) {
    if (o.columns < 1 || o.rows < 1 || !(o.cellSize > 0))
        throw std::invalid_argument("bad jigsaw grid");
    Rng rng(o.seed);
    Cut cut;
    cut.columns = o.columns;
    cut.rows = o.rows;
    cut.width = o.columns * o.cellSize;
    cut.height = o.rows * o.cellSize;
    const double x0 = -cut.width / 2, y0 = -cut.height / 2;

    // Grid corners, indexed [i][j] with i the column line (left to right) and j the row line (bottom up).
    const int ni = o.columns + 1, nj = o.rows + 1;
    std::vector<Vec2> corner(ni * nj);
    auto at = [&](int i, int j) -> Vec2& { return corner[i * nj + j]; };
    for (int i = 0; i < ni; ++i) {
        for (int j = 0; j < nj; ++j) {
            Vec2 p{x0 + i * o.cellSize, y0 + j * o.cellSize};
            const double jitter = TabLimits::kCornerJitter * o.cellSize;
            // Corners on the border move only along it, so the outer edges stay straight.
            if (i > 0 && i < o.columns)
                p.x += rng.Range(-jitter, jitter);
            if (j > 0 && j < o.rows)
                p.y += rng.Range(-jitter, jitter);
            at(i, j) = p;
        }
    }

    // Horizontal edges run left to right along row line j; vertical ones bottom to top along column line i.
    auto straight = [](Vec2 a, Vec2 b) { return std::vector<Vec2>{a, b}; };
    std::vector<std::vector<Vec2>> horizontal(nj * o.columns), vertical(ni * o.rows);
    for (int j = 0; j < nj; ++j) {
        for (int c = 0; c < o.columns; ++c) {
            bool border = j == 0 || j == o.rows;
            horizontal[j * o.columns + c] =
                border ? straight(at(c, j), at(c + 1, j)) : TabEdge(at(c, j), at(c + 1, j), rng);
        }
    }
    for (int i = 0; i < ni; ++i) {
        for (int r = 0; r < o.rows; ++r) {
            bool border = i == 0 || i == o.columns;
            vertical[i * o.rows + r] =
                border ? straight(at(i, r), at(i, r + 1)) : TabEdge(at(i, r), at(i, r + 1), rng);
        }
    }

    for (int row = 0; row < o.rows; ++row) {
        const int r = o.rows - 1 - row;  // grid rows count from the bottom
        for (int c = 0; c < o.columns; ++c) {
            PieceOutline piece;
            piece.column = c;
            piece.row = row;
            piece.home = {x0 + (c + 0.5) * o.cellSize, y0 + (r + 0.5) * o.cellSize};
            const auto& bottom = horizontal[r * o.columns + c];
            piece.points = {bottom.front()};
            Append(piece.points, bottom);
            Append(piece.points, vertical[(c + 1) * o.rows + r]);
            Append(piece.points, Reversed(horizontal[(r + 1) * o.columns + c]));
            Append(piece.points, Reversed(vertical[c * o.rows + r]));
            piece.points.pop_back();  // back at the start corner
            cut.pieces.push_back(std::move(piece));
        }
    }
    return cut;
}

}  // namespace contentgen
