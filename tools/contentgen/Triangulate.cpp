#include "Triangulate.h"

#include <stdexcept>

namespace contentgen {
namespace {

bool InTriangle(Vec2 p, Vec2 a, Vec2 b, Vec2 c) {
    return Cross(b - a, p - a) >= 0 && Cross(c - b, p - b) >= 0 && Cross(a - c, p - c) >= 0;
}

}  // namespace

std::vector<std::array<std::uint32_t, 3>> Triangulate(const std::vector<Vec2>& polygon) {
    if (polygon.size() < 3)
        throw std::invalid_argument("a polygon needs three points");
    // A doubly linked ring of the points not yet clipped.
    const size_t n = polygon.size();
    std::vector<size_t> prev(n), next(n);
    for (size_t i = 0; i < n; ++i) {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    auto convex = [&](size_t i) {
        return Cross(polygon[i] - polygon[prev[i]], polygon[next[i]] - polygon[i]) > 0;
    };
    auto isEar = [&](size_t i) {
        if (!convex(i))
            return false;
        const Vec2 a = polygon[prev[i]], b = polygon[i], c = polygon[next[i]];
        // Only reflex points can lie inside a convex corner's triangle.
        for (size_t j = next[next[i]]; j != prev[i]; j = next[j]) {
            if (convex(j))
                continue;
            const Vec2 p = polygon[j];
            if (p == a || p == b || p == c)
                continue;
            if (InTriangle(p, a, b, c))
                return false;
        }
        return true;
    };

    std::vector<std::array<std::uint32_t, 3>> out;
    out.reserve(n - 2);
    size_t remaining = n, i = 0, sinceClip = 0;
    while (remaining > 3) {
        if (isEar(i) || sinceClip > remaining) {
            // After a whole round without an ear (only on a polygon that is not quite simple) the current
            // corner is clipped anyway, so the loop always ends.
            out.push_back({static_cast<std::uint32_t>(prev[i]), static_cast<std::uint32_t>(i),
                           static_cast<std::uint32_t>(next[i])});
            next[prev[i]] = next[i];
            prev[next[i]] = prev[i];
            --remaining;
            sinceClip = 0;
            i = prev[i];
            continue;
        }
        i = next[i];
        ++sinceClip;
    }
    out.push_back({static_cast<std::uint32_t>(prev[i]), static_cast<std::uint32_t>(i),
                   static_cast<std::uint32_t>(next[i])});
    return out;
}

}  // namespace contentgen
