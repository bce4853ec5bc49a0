/*
 * Paints a whole picture from a style, a seed and a size. PaintPicture makes a white canvas and
 * one Rng and hands both to the painter of the chosen style, which works from the background
 * forwards, so that later shapes cover earlier ones. The painters and the helpers that draw random
 * numbers share that one generator by reference. An added, dropped or reordered draw therefore
 * changes whatever is painted after it for the same seed. Coordinates are in pixels with y growing
 * downwards, and most sizes are fractions of the picture's height.
 */
#include "Pictures.h"

#include "Rng.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace contentgen {
namespace {

constexpr double kTurn = 6.283185307179586;
// Distance from a tile border at which PaintMosaic mixes grout and tile colour half and half.
constexpr double kGroutHalfWidth = 1.6;  // pixels

struct StyleEntry {
    PictureStyle style;
    std::string_view name;
};
// Read in both directions, by StyleName and ParseStyle. A new style needs an entry here and a case
// in PaintPicture.
constexpr std::array<StyleEntry, 6> kStyles = {{{PictureStyle::Landscape, "landscape"},
                                                {PictureStyle::NightLandscape, "night"},
                                                {PictureStyle::Balloons, "balloons"},
                                                {PictureStyle::Mosaic, "mosaic"},
                                                {PictureStyle::Quilt, "quilt"},
                                                {PictureStyle::Meadow, "meadow"}}};

// A ridge line across the picture by midpoint displacement: heights at x = 0, 1/2^levels, ..., 1.
std::vector<double> Ridge(Rng& rng, int levels, double roughness) {
    // A power of two plus one, so that the step halves evenly down to 1: 7 levels give 129 points.
    const size_t n = (size_t(1) << levels) + 1;
    std::vector<double> h(n, 0);
    h[0] = rng.Range(-0.5, 0.5);
    h[n - 1] = rng.Range(-0.5, 0.5);
    double amplitude = 1;
    // Each pass fills the midpoints between points that are already set, so coarse steps must come
    // first. With 5 points, step 4 sets h[2] from h[0] and h[4], then step 2 sets h[1] and h[3].
    // At roughness 0.55 the displacement is at most 0.5 in the first pass and 0.275 in the second.
    for (size_t step = n - 1; step > 1; step /= 2, amplitude *= roughness) {
        for (size_t i = step / 2; i < n; i += step) {
            h[i] = 0.5 * (h[i - step / 2] + h[i + step / 2]) + rng.Range(-amplitude, amplitude) * 0.5;
        }
    }
    return h;
}

// Paints the layers from far to near, each over the lower part of the one before. The parameters
// top and bottom are the horizons of the first and last layer as fractions of the height; value
// scales the brightness.
void Mountains(Canvas& c, Rng& rng, double baseHue, int layers, double top, double bottom, double value) {
    const double w = c.width(), hgt = c.height();
    for (int layer = 0; layer < layers; ++layer) {
        // Runs from 0 for the farthest layer to 1 for the nearest; a single layer takes 0 instead
        // of dividing by zero. PaintLandscape's four layers between 0.42 and 0.72 get horizons at
        // 0.42, 0.52, 0.62 and 0.72 of the height.
        const double t = layers > 1 ? double(layer) / (layers - 1) : 0;
        const double horizon = hgt * (top + (bottom - top) * t);
        const double relief = hgt * (0.16 - 0.07 * t);
        const std::vector<double> ridge = Ridge(rng, 7, 0.55);
        std::vector<Vec2> poly;
        for (size_t i = 0; i < ridge.size(); ++i) {
            // Subtracting raises the point, as y grows downwards. A ridge value of 0 lies 0.6 of
            // the relief above the horizon, one of -0.6 on it.
            poly.push_back({w * double(i) / (ridge.size() - 1), horizon - relief * (0.6 + ridge[i])});
        }
        // The two bottom corners close the shape. They come after the ridge points, so poly[i]
        // still belongs to ridge[i] when the snow is placed.
        poly.push_back({w, hgt});
        poly.push_back({0, hgt});
        const double hue = baseHue + 0.09 * layer + rng.Range(-0.03, 0.03);
        const double phase = rng.Range(0, kTurn), waves = rng.Range(1.0, 2.5);
        const double saturation = 0.55 + 0.3 * t, bright = value * (0.95 - 0.45 * t);
        // The hue drifts across the picture and the slope darkens downwards, so no two places look alike.
        c.Polygon(poly, [=](double x, double y) {
            double drift = 0.12 * std::sin(phase + kTurn * waves * x / w);
            // Full brightness at one relief above the horizon and higher, then a loss of 0.35 for
            // each half picture height further down, never below 0.55.
            double shade = std::clamp(1.0 - 0.35 * (y - (horizon - relief)) / (hgt * 0.5), 0.55, 1.0);
            return Hsv(hue + drift, saturation, bright * shade);
        });
        // Snow on the highest peaks of the far layers.
        if (layer < 2) {
            // The first and last points are left out because the test reads both neighbours.
            for (size_t i = 1; i + 1 < ridge.size(); ++i) {
                // A local maximum above 0.35, which is at least 0.95 of the relief above the
                // horizon. With >= a flat top counts too.
                if (ridge[i] > 0.35 && ridge[i] >= ridge[i - 1] && ridge[i] >= ridge[i + 1]) {
                    Vec2 peak = poly[i];
                    c.Polygon({peak, peak + Vec2{-relief * 0.25, relief * 0.22},
                               peak + Vec2{relief * 0.25, relief * 0.22}},
                              Rgba{1, 1, 1, 0.9f});
                }
            }
        }
    }
}

// The foot is the bottom of the trunk. The trunk goes first so that the lowest leaves cover its
// upper end.
void Tree(Canvas& c, Vec2 foot, double size, Rgba leaves, Rgba trunk) {
    c.Line(foot, foot + Vec2{0, -size * 0.35}, size * 0.12, trunk);
    for (int k = 0; k < 3; ++k) {
        // The triangles' bases lie 0.25, 0.5 and 0.75 of the size above the foot and get narrower.
        // Each is 0.45 tall, so neighbours overlap by 0.2 and the tip ends 1.2 sizes above the
        // foot.
        double y = foot.y - size * (0.25 + 0.25 * k), half = size * (0.42 - 0.1 * k);
        c.Polygon({{foot.x - half, y}, {foot.x + half, y}, {foot.x, y - size * 0.45}}, leaves);
    }
}

void Flower(Canvas& c, Vec2 at, double r, double hue, Rng& rng) {
    // The upper bound is exclusive: 5 to 8 petals.
    const int petals = rng.Int(5, 9);
    const double turn = rng.Range(0, kTurn);
    const Rgba petal = Hsv(hue, 0.75, 1.0);
    for (int k = 0; k < petals; ++k) {
        double a = turn + kTurn * k / petals;
        // A petal spans 0.17 r to 1.07 r from the middle. The disc of 0.36 r painted afterwards
        // closes the gap the petals leave there.
        c.Circle(at + Vec2{std::cos(a), std::sin(a)} * (r * 0.62), r * 0.45, petal);
    }
    c.Circle(at, r * 0.36, Hsv(hue + 0.5, 0.9, 0.95));
    c.Circle(at + Vec2{-r * 0.1, -r * 0.1}, r * 0.12, Rgba{1, 1, 0.9f, 0.7f});
}

void Cloud(Canvas& c, Vec2 at, double size, Rng& rng, Rgba colour) {
    for (int k = 0; k < 6; ++k) {
        // Braced values are evaluated from left to right, so x is drawn before y. Points built
        // from two draws elsewhere rely on this as well.
        Vec2 offset{rng.Range(-1.2, 1.2) * size, rng.Range(-0.35, 0.25) * size};
        double radius = size * rng.Range(0.45, 0.75);
        c.Circle(at + offset, radius, colour);
    }
}

void PaintLandscape(Canvas& c, Rng& rng, bool night) {
    const double w = c.width(), h = c.height();
    // Drawn before the branch and used after it, for the mountains and the leaves. The two
    // branches take different numbers of draws, so night is not a recoloured day: the same seed
    // gives other mountains.
    const double hue = rng.Unit();
    if (night) {
        c.VerticalGradient(Hsv(0.68, 0.8, 0.18), Hsv(0.8 + rng.Range(-0.05, 0.05), 0.6, 0.55));
        for (int k = 0; k < 260; ++k) {
            double s = rng.Range(0.6, 2.2), hueOfStar = rng.Range(0.1, 0.7), alpha = rng.Range(0.5, 1);
            Vec2 at{rng.Range(0, w), rng.Range(0, h * 0.6)};
            c.Circle(at, s, Hsv(hueOfStar, 0.25, 1, alpha));
        }
        Vec2 moon{rng.Range(w * 0.2, w * 0.8), h * rng.Range(0.12, 0.25)};
        // Faint discs from 0.17 h down to 0.08 h in radius. They lie on top of each other, so the
        // glow gets stronger towards the moon.
        for (int k = 4; k >= 1; --k)
            c.Circle(moon, h * 0.05 * (1 + 0.6 * k), Rgba{1, 1, 0.85f, 0.06f});
        c.Circle(moon, h * 0.06, Rgba{1, 0.97f, 0.8f, 1});
        // A smaller dark disc, moved right and up, covers most of the moon and leaves a crescent
        // on its left.
        c.Circle(moon + Vec2{h * 0.025, -h * 0.012}, h * 0.05, Hsv(0.68, 0.7, 0.3, 0.9));
    } else {
        const double skyHue = 0.58 + rng.Range(-0.04, 0.04), horizonHue = 0.08 + rng.Range(-0.04, 0.04);
        c.Fill([=](double x, double y) {
            // Goes from 0 at the top to 1 at the bottom, while the hue swings through one sine
            // wave across the width, in opposite directions for sky and horizon.
            double t = y / h, drift = 0.05 * std::sin(kTurn * x / w);
            return Mix(Hsv(skyHue + drift, 0.6, 0.95), Hsv(horizonHue - drift, 0.6, 1), t);
        });
        Vec2 sun{rng.Range(w * 0.2, w * 0.8), h * rng.Range(0.18, 0.3)};
        // The same layered glow as the moon's, here with radii from 0.21 h down to 0.09 h.
        for (int k = 5; k >= 1; --k)
            c.Circle(sun, h * 0.06 * (1 + 0.5 * k), Rgba{1, 0.9f, 0.4f, 0.08f});
        c.Circle(sun, h * 0.075, Rgba{1, 0.95f, 0.55f, 1});
        for (int k = 0; k < 12; ++k) {
            Vec2 at{rng.Range(0, w), rng.Range(h * 0.05, h * 0.35)};
            double size = h * rng.Range(0.03, 0.06);
            Cloud(c, at, size, rng, Rgba{1, 1, 1, 0.85f});
        }
        // Two short strokes rise outwards from one point and make a small open V.
        for (int k = 0; k < 9; ++k) {
            Vec2 b{rng.Range(0, w), rng.Range(h * 0.08, h * 0.4)};
            double s = h * rng.Range(0.008, 0.016);
            c.Line(b, b + Vec2{-s, -s * 0.6}, 2, Rgba{0.15f, 0.1f, 0.2f, 0.9f});
            c.Line(b, b + Vec2{s, -s * 0.6}, 2, Rgba{0.15f, 0.1f, 0.2f, 0.9f});
        }
    }
    // Painted after the sky, so the ridges hide the stars, clouds and strokes that fall behind
    // them.
    Mountains(c, rng, hue, 4, 0.42, 0.72, night ? 0.55 : 0.9);
    // Foreground: trees of many colours, then flowers.
    for (int k = 0; k < 38; ++k) {
        // Trees further down count as nearer and are larger: 0.065 h tall units at y = 0.74 h,
        // 0.098 h at 1.02 h. A foot just below the edge still leaves the crown in view.
        double y = h * rng.Range(0.74, 1.02), size = h * (0.06 + 0.12 * (y / h - 0.7));
        double x = rng.Range(0, w), leafHue = hue + rng.Range(0.2, 0.5);
        Tree(c, {x, y}, size, Hsv(leafHue, 0.7, night ? 0.45 : 0.7), Rgba{0.35f, 0.2f, 0.1f, 1});
    }
    for (int k = 0; k < 90; ++k) {
        Vec2 at{rng.Range(0, w), h * rng.Range(0.8, 1.0)};
        // Both values go into the same call, so they are drawn here first, where their order is
        // fixed.
        double r = h * rng.Range(0.008, 0.016), flowerHue = rng.Unit();
        Flower(c, at, r, flowerHue, rng);
    }
}

// Painted from back to front: the string, the knot, then the body, which covers the knot's tip.
// The point is the centre of the body's largest disc, not of the whole figure.
void Balloon(Canvas& c, Vec2 at, double r, double hue, Rng& rng) {
    const Rgba string{0.25f, 0.25f, 0.3f, 0.8f};
    Vec2 knot = at + Vec2{0, r * 1.1};
    c.Line(knot, knot + Vec2{rng.Range(-r, r) * 0.5, r * 2.2}, 1.5, string);
    c.Polygon({knot + Vec2{-r * 0.15, r * 0.12}, knot + Vec2{r * 0.15, r * 0.12}, knot + Vec2{0, -r * 0.15}},
              Hsv(hue, 0.8, 0.7));
    // Each disc is smaller, lower and darker than the last. Their lower edges lie at 1.0, 1.04 and
    // 1.08 r, which draws the body out towards the knot.
    for (int k = 0; k < 3; ++k)
        c.Circle(at + Vec2{0, r * 0.12 * k}, r * (1 - 0.08 * k), Hsv(hue, 0.85, 0.95 - 0.08 * k));
    c.Circle(at + Vec2{-r * 0.35, -r * 0.4}, r * 0.22, Rgba{1, 1, 1, 0.55f});
    // A band across some balloons.
    if (rng.Coin())
        c.Ring(at, r * 0.55, r * 0.16, Hsv(hue + 0.5, 0.7, 1, 0.8));
}

void PaintBalloons(Canvas& c, Rng& rng) {
    const double w = c.width(), h = c.height();
    c.VerticalGradient(Hsv(0.55 + rng.Range(-0.05, 0.05), 0.5, 1), Hsv(0.95, 0.25, 1));
    for (int k = 0; k < 10; ++k) {
        Vec2 at{rng.Range(0, w), rng.Range(0, h * 0.7)};
        double size = h * rng.Range(0.03, 0.07);
        Cloud(c, at, size, rng, Rgba{1, 1, 1, 0.75f});
    }
    // A town along the bottom.
    const double ground = h * 0.82;
    c.Polygon({{0, ground}, {w, ground}, {w, h}, {0, h}}, Hsv(0.3, 0.6, 0.6));
    // Starts left of the picture so that the edge cuts into the first house. The step is drawn
    // apart from the house's width, so houses may overlap or leave gaps.
    for (double x = -10; x < w; x += h * rng.Range(0.07, 0.11)) {
        double bw = h * rng.Range(0.06, 0.1), bh = h * rng.Range(0.08, 0.2), hue = rng.Unit();
        c.Polygon({{x, ground}, {x + bw, ground}, {x + bw, ground - bh}, {x, ground - bh}},
                  Hsv(hue, 0.5, 0.9));
        // The roof overhangs the wall by a tenth of its width on both sides.
        c.Polygon(
            {{x - bw * 0.1, ground - bh}, {x + bw * 1.1, ground - bh}, {x + bw / 2, ground - bh - bw * 0.6}},
            Hsv(hue + 0.45, 0.7, 0.6));
        // Window tops lie 0.2 and 0.5 of the wall's height below the roof line. The next, at 0.8,
        // would pass the limit of 0.75, so a house gets two.
        for (double wy = ground - bh + bh * 0.2; wy < ground - bh * 0.25; wy += bh * 0.3) {
            c.Polygon({{x + bw * 0.25, wy},
                       {x + bw * 0.45, wy},
                       {x + bw * 0.45, wy + bh * 0.14},
                       {x + bw * 0.25, wy + bh * 0.14}},
                      Rgba{1, 0.95f, 0.6f, 1});
        }
    }
    for (int k = 0; k < 70; ++k) {
        Vec2 at{rng.Range(0, w), rng.Range(ground + h * 0.02, h)};
        double r = h * rng.Range(0.01, 0.02), flowerHue = rng.Unit();
        Flower(c, at, r, flowerHue, rng);
    }
    for (int k = 0; k < 34; ++k) {
        // Drawn before the position, whose range depends on it: the centre stays at least r below
        // the top edge and 3 r above the ground, so that the body clears both.
        double r = h * rng.Range(0.035, 0.075);
        Vec2 at{rng.Range(0, w), rng.Range(r, ground - r * 3)};
        double balloonHue = rng.Unit();
        Balloon(c, at, r, balloonHue, rng);
    }
}

// Tiles are the regions around scattered points. The first pass places one point and one colour
// per grid cell; the second gives each pixel the colour of the nearest point in the 3 by 3 cells
// around it, darkened to grout near a border.
void PaintMosaic(Canvas& c, Rng& rng) {
    const int w = c.width(), h = c.height();
    const double cell = std::max(w, h) / 14.0;
    // The two extra columns and rows form a margin of one cell on each side, which keeps the 3 by
    // 3 lookups inside the arrays. A picture of 1400 by 1050 has cells of 100 and a grid of 16 by
    // 13.
    const int gw = static_cast<int>(std::ceil(w / cell)) + 2, gh = static_cast<int>(std::ceil(h / cell)) + 2;
    std::vector<Vec2> site(static_cast<size_t>(gw) * gh);
    std::vector<Rgba> colour(site.size());
    const double hue0 = rng.Unit(), waves = rng.Range(1.5, 3);
    for (int gy = 0; gy < gh; ++gy) {
        for (int gx = 0; gx < gw; ++gx) {
            // Grid cell 0 lies just outside the picture, hence the -1; the pixel loop adds the 1
            // back when it looks up its cell.
            Vec2 p{(gx - 1 + rng.Unit()) * cell, (gy - 1 + rng.Unit()) * cell};
            site[gy * gw + gx] = p;
            // A smooth wave between -2 and 2, so nearby tiles get related hues and the small
            // random term tells them apart.
            double field = std::sin(p.x / w * kTurn * 0.5 * waves) + std::cos(p.y / h * kTurn * 0.4 * waves);
            const double tileHue = hue0 + 0.25 * field + rng.Range(-0.06, 0.06);
            const double saturation = rng.Range(0.55, 0.9), value = rng.Range(0.75, 1);
            colour[gy * gw + gx] = Hsv(tileHue, saturation, value);
        }
    }
    const Rgba grout{0.12f, 0.1f, 0.14f, 1};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Vec2 p{x + 0.5, y + 0.5};
            int cx = static_cast<int>(p.x / cell) + 1, cy = static_cast<int>(p.y / cell) + 1;
            double d1 = 1e30;
            int best = 0;
            for (int oy = -1; oy <= 1; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) {
                    int k = (cy + oy) * gw + (cx + ox);
                    double d = (site[k] - p).Length();
                    if (d < d1)
                        d1 = d, best = k;
                }
            }
            // Distance to the nearest tile border: to the bisector between this tile's site and another's.
            double border = 1e30;
            // A second pass, because the bisectors can only be measured once the nearest point is
            // known.
            for (int oy = -1; oy <= 1; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) {
                    int k = (cy + oy) * gw + (cx + ox);
                    // The point has no bisector with itself; the formula below would divide zero
                    // by zero.
                    if (k == best)
                        continue;
                    Vec2 d = site[k] - site[best];
                    double dk = (site[k] - p).Length();
                    // The difference of the squared distances over twice the gap between the
                    // points is the distance to their bisector. With points 100 apart and the
                    // pixel on the line between them, 40 from one and 60 from the other, (3600 -
                    // 1600) / 200 = 10.
                    border = std::min(border, (dk * dk - d1 * d1) / (2 * d.Length()));
                }
            }
            Rgba col = colour[best];
            // Lighter towards the middle of each tile, for a glazed look.
            col = Mix(col, Rgba{1, 1, 1, 1}, std::clamp(0.25 - d1 / cell * 0.3, 0.0, 0.25));
            // Pure grout up to 0.8 pixels from the border, pure tile colour from 2.4, and a blend
            // between, which softens the edge.
            double edge = std::clamp(border / kGroutHalfWidth - 0.5, 0.0, 1.0);
            c.Set(x, y, Mix(grout, col, edge));
        }
    }
    // A few large translucent figures give the picture landmarks.
    for (int k = 0; k < 4; ++k) {
        Vec2 centre{rng.Range(0.15, 0.85) * w, rng.Range(0.15, 0.85) * h};
        double r = h * rng.Range(0.12, 0.22), turn = rng.Range(0, kTurn);
        int points = rng.Int(5, 8);
        std::vector<Vec2> star;
        // Outer and inner corners take turns, so a star of 5 to 7 points has twice as many
        // corners.
        for (int i = 0; i < points * 2; ++i) {
            double a = turn + kTurn * i / (points * 2), rr = i % 2 == 0 ? r : r * 0.45;
            star.push_back(centre + Vec2{std::cos(a), std::sin(a)} * rr);
        }
        c.Polygon(star, Hsv(rng.Unit(), 0.9, 1, 0.45));
    }
}

// Paints one square with its top left corner at (x0, y0). It takes seven draws whichever motif is
// chosen, so changing how a motif is painted leaves the later patches as they were.
void Patch(Canvas& c, double x0, double y0, double size, Rng& rng) {
    const double hue = rng.Unit();
    // One draw a statement: the order of a call's arguments is not fixed, the order of draws must be.
    const double baseS = rng.Range(0.5, 0.85), baseV = rng.Range(0.8, 1);
    const double inkH = hue + rng.Range(0.3, 0.7), inkS = rng.Range(0.6, 0.9), inkV = rng.Range(0.5, 0.95);
    const Rgba base = Hsv(hue, baseS, baseV);
    const Rgba ink = Hsv(inkH, inkS, inkV);
    c.Polygon({{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}}, base);
    Vec2 mid{x0 + size / 2, y0 + size / 2};
    switch (rng.Int(0, 6)) {
        case 0:  // diagonal stripes
            for (double t = -size; t < size; t += size / 6) {
                // Cut to the patch: the part of the diagonal from (t, size) to (t + size, 0) inside it.
                const double s0 = std::max(0.0, -t / size), s1 = std::min(1.0, (size - t) / size);
                // Nothing of this diagonal lies inside, as with the first one: t = -size gives s0
                // = s1 = 1. For t = -size / 2 the part from 0.5 to 1 remains.
                if (s1 <= s0)
                    continue;
                auto at = [&](double s) { return Vec2{x0 + t + s * size, y0 + size - s * size}; };
                c.Line(at(s0), at(s1), size / 16, ink);
            }
            break;
        case 1:  // dots
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 4; ++j)
                    c.Circle({x0 + (i + 0.5) * size / 4, y0 + (j + 0.5) * size / 4}, size / 12, ink);
            }
            break;
        case 2:  // checker
            for (int i = 0; i < 4; ++i) {
                // Odd columns start one square lower, which makes the checker.
                for (int j = (i % 2); j < 4; j += 2) {
                    double s = size / 4;
                    c.Polygon({{x0 + i * s, y0 + j * s},
                               {x0 + (i + 1) * s, y0 + j * s},
                               {x0 + (i + 1) * s, y0 + (j + 1) * s},
                               {x0 + i * s, y0 + (j + 1) * s}},
                              ink);
                }
            }
            break;
        case 3:  // target
            // From the largest disc inwards, or the larger ones would hide the smaller.
            for (int k = 4; k >= 1; --k)
                c.Circle(mid, size * 0.11 * k, k % 2 ? ink : base);
            break;
        case 4: {  // star
            std::vector<Vec2> star;
            for (int i = 0; i < 10; ++i) {
                // The quarter turn back points the first tip straight up.
                double a = -kTurn / 4 + kTurn * i / 10, r = i % 2 == 0 ? size * 0.42 : size * 0.18;
                star.push_back(mid + Vec2{std::cos(a), std::sin(a)} * r);
            }
            c.Polygon(star, ink);
            break;
        }
        default:  // heart
            // Two discs make the lobes and the triangle below them the point.
            c.Circle(mid + Vec2{-size * 0.14, -size * 0.08}, size * 0.17, ink);
            c.Circle(mid + Vec2{size * 0.14, -size * 0.08}, size * 0.17, ink);
            c.Polygon({mid + Vec2{-size * 0.3, 0}, mid + Vec2{size * 0.3, 0}, mid + Vec2{0, size * 0.35}},
                      ink);
            break;
    }
    // Stitches along the border.
    const Rgba thread{1, 1, 1, 0.8f};
    // Nine stitches a side, starting at 0.06 to 0.86 of the size. They come last so that they lie
    // on top of the motif.
    for (double t = size * 0.06; t < size * 0.94; t += size / 10) {
        double s = size / 24;
        c.Line({x0 + t, y0 + size * 0.05}, {x0 + t + s, y0 + size * 0.05}, 2, thread);
        c.Line({x0 + t, y0 + size * 0.95}, {x0 + t + s, y0 + size * 0.95}, 2, thread);
        c.Line({x0 + size * 0.05, y0 + t}, {x0 + size * 0.05, y0 + t + s}, 2, thread);
        c.Line({x0 + size * 0.95, y0 + t}, {x0 + size * 0.95, y0 + t + s}, 2, thread);
    }
}

void PaintQuilt(Canvas& c, Rng& rng) {
    // Patches do not follow the piece grid, so a piece holds parts of several patches.
    const double size = std::min(c.width(), c.height()) / rng.Range(5.3, 6.2);
    // Starts up to one patch above the picture, so the top row is usually cut. Each row then draws
    // its own sideways shift of up to half a patch, which staggers the seams.
    for (double y = -size * rng.Unit(); y < c.height(); y += size) {
        for (double x = -size * rng.Unit() * 0.5; x < c.width(); x += size)
            Patch(c, x, y, size, rng);
    }
}

void PaintMeadow(Canvas& c, Rng& rng) {
    const double w = c.width(), h = c.height();
    c.VerticalGradient(Hsv(0.55, 0.45, 1), Hsv(0.16, 0.3, 1));
    Vec2 sun{rng.Range(0.1, 0.9) * w, h * 0.12};
    c.Circle(sun, h * 0.07, Rgba{1, 0.9f, 0.3f, 1});
    for (int k = 0; k < 12; ++k) {
        double a = kTurn * k / 12;
        // The rays start at 0.09 h, clear of the sun's disc of 0.07 h.
        c.Line(sun + Vec2{std::cos(a), std::sin(a)} * (h * 0.09),
               sun + Vec2{std::cos(a), std::sin(a)} * (h * 0.13), 4, Rgba{1, 0.85f, 0.3f, 1});
    }
    // Rolling hills in greens and teals.
    for (int layer = 0; layer < 3; ++layer) {
        std::vector<double> ridge = Ridge(rng, 6, 0.4);
        std::vector<Vec2> poly;
        // Later hills stand lower, at 0.3, 0.42 and 0.54 of the height, and are darker, so each
        // leaves the crest of the one behind in view.
        double base = h * (0.3 + 0.12 * layer);
        for (size_t i = 0; i < ridge.size(); ++i)
            poly.push_back({w * double(i) / (ridge.size() - 1), base - h * 0.06 * ridge[i]});
        poly.push_back({w, h});
        poly.push_back({0, h});
        c.Polygon(poly, Hsv(0.28 + 0.06 * layer + rng.Range(-0.03, 0.03), 0.6, 0.85 - 0.12 * layer));
    }
    const Rgba stem{0.15f, 0.45f, 0.15f, 1};
    for (int k = 0; k < 230; ++k) {
        // Flowers grow towards the bottom as if nearer: the radius is about 0.012 h at y = 0.35 h
        // and 0.035 h at 1.02 h.
        double y = h * rng.Range(0.35, 1.02), r = h * (0.01 + 0.035 * (y / h - 0.3));
        Vec2 at{rng.Range(0, w), y};
        // The stem hangs from the flower's centre and is painted first, so the head covers its
        // upper end. The minimum of 1.5 keeps far stems visible.
        c.Line(at, at + Vec2{rng.Range(-r, r) * 0.3, r * 3}, std::max(1.5, r * 0.2), stem);
        Flower(c, at, r, rng.Unit(), rng);
    }
    for (int k = 0; k < 10; ++k) {  // butterflies
        Vec2 at{rng.Range(0, w), rng.Range(0.1, 0.6) * h};
        double s = h * rng.Range(0.015, 0.03), hue = rng.Unit();
        c.Circle(at + Vec2{-s, -s * 0.4}, s, Hsv(hue, 0.8, 1));
        c.Circle(at + Vec2{s, -s * 0.4}, s, Hsv(hue, 0.8, 1));
        c.Circle(at + Vec2{-s * 0.7, s * 0.6}, s * 0.6, Hsv(hue + 0.1, 0.8, 0.9));
        c.Circle(at + Vec2{s * 0.7, s * 0.6}, s * 0.6, Hsv(hue + 0.1, 0.8, 0.9));
        c.Line(at + Vec2{0, -s}, at + Vec2{0, s}, s * 0.3, Rgba{0.1f, 0.1f, 0.1f, 1});
    }
}

}  // namespace

// The view points at a string literal in kStyles, so it stays valid for the whole run.
std::string_view StyleName(PictureStyle style) {
    for (auto& e : kStyles) {
        if (e.style == style)
            return e.name;
    }
    return {};
}

// Compares the exact name, case included. On failure out keeps its old value.
bool ParseStyle(std::string_view name, PictureStyle& out) {
    for (auto& e : kStyles) {
        if (e.name == name) {
            out = e.style;
            return true;
        }
    }
    return false;
}

// The generator is made anew from the seed in each call, so a picture does not depend on those
// painted before it. A style value without a case comes back as the plain white canvas.
Canvas PaintPicture(PictureStyle style, std::uint64_t seed, int width, int height) {
    Canvas c(width, height, Rgba{1, 1, 1, 1});
    Rng rng(seed);
    switch (style) {
        case PictureStyle::Landscape:
            PaintLandscape(c, rng, false);
            break;
        case PictureStyle::NightLandscape:
            PaintLandscape(c, rng, true);
            break;
        case PictureStyle::Balloons:
            PaintBalloons(c, rng);
            break;
        case PictureStyle::Mosaic:
            PaintMosaic(c, rng);
            break;
        case PictureStyle::Quilt:
            PaintQuilt(c, rng);
            break;
        case PictureStyle::Meadow:
            PaintMeadow(c, rng);
            break;
    }
    return c;
}

}  // namespace contentgen
