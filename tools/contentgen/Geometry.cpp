#include "Geometry.h"

#include <algorithm>

namespace contentgen {
namespace {

constexpr int kMaxFlattenDepth = 12;

double DistanceToLine(Vec2 p, Vec2 a, Vec2 b) {
    Vec2 d = b - a;
    double len = d.Length();
    if (len == 0)
        return (p - a).Length();
    return std::abs(Cross(d, p - a)) / len;
}

void FlattenRange(const Cubic& c, double t0, double t1, Vec2 a, Vec2 b, double tolerance, int depth,
                  std::vector<Vec2>& out) {
    // Flat when the curve's points at the quarter marks of this range lie near the chord.
    const double tq[3] = {0.25, 0.5, 0.75};
    bool flat = depth >= kMaxFlattenDepth;
    for (int i = 0; i < 3 && !flat; ++i) {
        if (DistanceToLine(c.At(t0 + (t1 - t0) * tq[i]), a, b) > tolerance)
            break;
        if (i == 2)
            flat = true;
    }
    if (flat) {
        out.push_back(b);
        return;
    }
    double tm = 0.5 * (t0 + t1);
    Vec2 m = c.At(tm);
    FlattenRange(c, t0, tm, a, m, tolerance, depth + 1, out);
    FlattenRange(c, tm, t1, m, b, tolerance, depth + 1, out);
}

int Orientation(Vec2 a, Vec2 b, Vec2 c) {
    double v = Cross(b - a, c - a);
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

bool OnSegment(Vec2 a, Vec2 b, Vec2 p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

}  // namespace

void Flatten(const Cubic& c, double tolerance, std::vector<Vec2>& out) {
    // Split at the middle first: an S-shaped curve can have its quarter points on the chord.
    Vec2 m = c.At(0.5);
    FlattenRange(c, 0, 0.5, c.p0, m, tolerance, 1, out);
    FlattenRange(c, 0.5, 1, m, c.p3, tolerance, 1, out);
}

double SignedArea2(const std::vector<Vec2>& polygon) {
    double a = 0;
    for (size_t i = 0, n = polygon.size(); i < n; ++i)
        a += Cross(polygon[i], polygon[(i + 1) % n]);
    return a;
}

bool SegmentsIntersect(Vec2 a, Vec2 b, Vec2 c, Vec2 d) {
    int o1 = Orientation(a, b, c), o2 = Orientation(a, b, d), o3 = Orientation(c, d, a),
        o4 = Orientation(c, d, b);
    if (o1 != o2 && o3 != o4)
        return true;
    return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) ||
           (o3 == 0 && OnSegment(c, d, a)) || (o4 == 0 && OnSegment(c, d, b));
}

bool IsSimplePolygon(const std::vector<Vec2>& polygon) {
    const size_t n = polygon.size();
    if (n < 3)
        return false;
    for (size_t i = 0; i < n; ++i) {
        if (polygon[i] == polygon[(i + 1) % n])
            return false;
    }
    // Edges sorted by their lowest x, so that each edge is only compared with those whose x ranges overlap.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    auto minX = [&](size_t i) { return std::min(polygon[i].x, polygon[(i + 1) % n].x); };
    auto maxX = [&](size_t i) { return std::max(polygon[i].x, polygon[(i + 1) % n].x); };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return minX(a) < minX(b); });
    for (size_t oi = 0; oi < n; ++oi) {
        size_t i = order[oi];
        for (size_t oj = oi + 1; oj < n && minX(order[oj]) <= maxX(i); ++oj) {
            size_t j = order[oj];
            bool adjacent = (i + 1) % n == j || (j + 1) % n == i;
            if (adjacent) {
                // Neighbours share a point; they may only meet there (no fold back along each other).
                size_t first = (i + 1) % n == j ? i : j;
                Vec2 a = polygon[first], s = polygon[(first + 1) % n], b = polygon[(first + 2) % n];
                if (Orientation(a, s, b) == 0 && Dot(s - a, b - s) < 0)
                    return false;
                continue;
            }
            if (SegmentsIntersect(polygon[i], polygon[(i + 1) % n], polygon[j], polygon[(j + 1) % n]))
                return false;
        }
    }
    return true;
}

}  // namespace contentgen
