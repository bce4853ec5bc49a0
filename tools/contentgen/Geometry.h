#pragma once
// Plane geometry of the cutter and the mesher, in double precision: points, cubic Bezier curves and the
// simple-polygon checks that the tests and the generator rely on.

#include <cmath>
#include <vector>

namespace contentgen {

struct Vec2 {
    double x = 0, y = 0;
    Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    Vec2 operator*(double s) const { return {x * s, y * s}; }
    bool operator==(const Vec2&) const = default;
    double Length() const { return std::hypot(x, y); }
    Vec2 Normalized() const {
        double l = Length();
        return l > 0 ? Vec2{x / l, y / l} : Vec2{};
    }
    // Turned a quarter to the left (counter-clockwise).
    Vec2 Left() const { return {-y, x}; }
};

inline double Cross(Vec2 a, Vec2 b) {
    return a.x * b.y - a.y * b.x;
}
inline double Dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

struct Cubic {
    Vec2 p0, p1, p2, p3;
    Vec2 At(double t) const {
        double u = 1 - t;
        return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
    }
};

// Appends points of the curve after its start point, subdividing until every piece deviates from its
// chord by at most tolerance; the end point is always appended.
void Flatten(const Cubic& c, double tolerance, std::vector<Vec2>& out);

// Twice the signed area: positive for a counter-clockwise polygon.
double SignedArea2(const std::vector<Vec2>& polygon);
// True when no two non-adjacent edges of the closed polygon touch or cross and no edge has zero length.
bool IsSimplePolygon(const std::vector<Vec2>& polygon);
bool SegmentsIntersect(Vec2 a, Vec2 b, Vec2 c, Vec2 d);

}  // namespace contentgen
