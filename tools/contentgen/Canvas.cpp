/*
 * Paints anti-aliased shapes into a float picture, and converts pictures to and from PNG and JPEG.
 * Each shape takes a box of pixels clipped to the canvas, finds how much of each pixel it covers
 * and hands that share to Blend, while gradients and Fill overwrite pixels. What is painted later
 * therefore lies on top. Polygon coverage is a free function, usable without a canvas. Encoding,
 * decoding and resizing go through the stb libraries, whose failures become std::runtime_error.
 */
#include "Canvas.h"

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace contentgen {
namespace {

constexpr int kCoverageSubRows = 4;
// Anti-aliasing band of circles and lines, in pixels.
constexpr double kEdgeSoftness = 1.0;

float Clamp01(double v) {
    return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

// Rounds to the nearest step: 0.5 becomes 127.5 and then 128. The clamp comes first so that values
// outside 0..1 cannot wrap round in the byte.
std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// Callback for the stb writers, which may hand over a file in several chunks; context is the
// std::string that collects them.
void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

Rgba Hsv(double hue, double s, double v, double alpha) {
    // Wraps any hue into one turn, so 1.25 and -0.75 both mean 0.25.
    hue = hue - std::floor(hue);
    double h6 = hue * 6;
    // The remainder catches a tiny negative hue that rounds up to exactly 1 and would give sector
    // 6. For hue 0.25 with s = v = 1, h6 is 1.5, the sector 1 and f 0.5, so the colour is (0.5, 1,
    // 0).
    int sector = static_cast<int>(h6) % 6;
    double f = h6 - std::floor(h6);
    double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        default:
            r = v, g = p, b = q;
            break;
    }
    return {Clamp01(r), Clamp01(g), Clamp01(b), Clamp01(alpha)};
}

Rgba Mix(Rgba a, Rgba b, double t) {
    auto m = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Canvas::Canvas(int width, int height, Rgba fill)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, fill) {}

void Canvas::Blend(int x, int y, Rgba c, double coverage) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    // Colour moves towards c by this share, and alpha towards 1 by the same share. White at alpha
    // 0.5 and coverage 0.5 over black gives a = 0.25 and so a grey of 0.25.
    double a = std::clamp(coverage, 0.0, 1.0) * c.a;
    if (a <= 0)
        return;
    Rgba& d = pixels_[static_cast<size_t>(y) * width_ + x];
    d.r = static_cast<float>(d.r + (c.r - d.r) * a);
    d.g = static_cast<float>(d.g + (c.g - d.g) * a);
    d.b = static_cast<float>(d.b + (c.b - d.b) * a);
    d.a = static_cast<float>(d.a + (1 - d.a) * a);
}

void Canvas::VerticalGradient(Rgba top, Rgba bottom) {
    for (int y = 0; y < height_; ++y) {
        Rgba c = Mix(top, bottom, height_ > 1 ? double(y) / (height_ - 1) : 0);
        for (int x = 0; x < width_; ++x)
            Set(x, y, c);
    }
}

void Canvas::Circle(Vec2 centre, double radius, Rgba c) {
    // The extra pixel on each side leaves room for the soft edge; the clipping keeps the loops
    // inside the canvas.
    int x0 = std::max(0, static_cast<int>(std::floor(centre.x - radius - 1)));
    int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(centre.x + radius + 1)));
    int y0 = std::max(0, static_cast<int>(std::floor(centre.y - radius - 1)));
    int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(centre.y + radius + 1)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            double d = std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y);
            // Measured at the pixel's centre: for radius 10, a distance of 9.5 gives full
            // coverage, 10 gives half and 10.5 none.
            Blend(x, y, c, (radius - d) / kEdgeSoftness + 0.5);
        }
    }
}

void Canvas::Ring(Vec2 centre, double radius, double width, Rgba c) {
    double outer = radius + width / 2;
    int x0 = std::max(0, static_cast<int>(std::floor(centre.x - outer - 1)));
    int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(centre.x + outer + 1)));
    int y0 = std::max(0, static_cast<int>(std::floor(centre.y - outer - 1)));
    int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(centre.y + outer + 1)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Distance from the middle of the band. Radius 10 and width 4 are solid from 8.5 to
            // 11.5 and fade out at 7.5 and 12.5.
            double d = std::abs(std::hypot(x + 0.5 - centre.x, y + 0.5 - centre.y) - radius);
            Blend(x, y, c, (width / 2 - d) / kEdgeSoftness + 0.5);
        }
    }
}

void Canvas::Line(Vec2 a, Vec2 b, double width, Rgba c) {
    double r = width / 2;
    int x0 = std::max(0, static_cast<int>(std::floor(std::min(a.x, b.x) - r - 1)));
    int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(std::max(a.x, b.x) + r + 1)));
    int y0 = std::max(0, static_cast<int>(std::floor(std::min(a.y, b.y) - r - 1)));
    int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(std::max(a.y, b.y) + r + 1)));
    Vec2 d = b - a;
    double len2 = Dot(d, d);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            Vec2 p{x + 0.5, y + 0.5};
            // Nearest point of the segment as a fraction of its length. The clamp makes the ends
            // round; a segment of no length becomes a dot, without a division by zero.
            double t = len2 > 0 ? std::clamp(Dot(p - a, d) / len2, 0.0, 1.0) : 0;
            double dist = (p - (a + d * t)).Length();
            Blend(x, y, c, (r - dist) / kEdgeSoftness + 0.5);
        }
    }
}

// points must not be empty. The result runs row by row over the inclusive box x0..x1, y0..y1,
// which is clipped to the picture and handed back through the references; it is empty when the
// polygon's box misses the picture.
std::vector<float> PolygonCoverage(const std::vector<Vec2>& points, int width, int height, int& x0, int& y0,
                                   int& x1, int& y1) {
    double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (Vec2 p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    x0 = std::max(0, static_cast<int>(std::floor(minX)));
    x1 = std::min(width - 1, static_cast<int>(std::ceil(maxX)));
    y0 = std::max(0, static_cast<int>(std::floor(minY)));
    y1 = std::min(height - 1, static_cast<int>(std::ceil(maxY)));
    if (x1 < x0 || y1 < y0)
        return {};
    const int w = x1 - x0 + 1;
    std::vector<float> coverage(static_cast<size_t>(w) * (y1 - y0 + 1), 0.0f);
    std::vector<double> crossings;
    const size_t n = points.size();
    for (int y = y0; y <= y1; ++y) {
        float* row = &coverage[static_cast<size_t>(y - y0) * w];
        for (int sub = 0; sub < kCoverageSubRows; ++sub) {
            const double sy = y + (sub + 0.5) / kCoverageSubRows;
            crossings.clear();
            for (size_t i = 0; i < n; ++i) {
                Vec2 a = points[i], b = points[(i + 1) % n];
                // The test counts just one end of an edge, so an outline passing through a corner
                // on the sample row crosses once. A horizontal edge does not count, which keeps
                // b.y - a.y from being zero. The outline is closed, so crossings come in pairs.
                if ((a.y <= sy) != (b.y <= sy))
                    crossings.push_back(a.x + (sy - a.y) / (b.y - a.y) * (b.x - a.x));
            }
            std::sort(crossings.begin(), crossings.end());
            for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
                double xa = std::max(crossings[k], double(x0)),
                       xb = std::min(crossings[k + 1], double(x1 + 1));
                for (int x = static_cast<int>(std::floor(xa)); x < xb && x <= x1; ++x) {
                    // A span from 2.25 to 4.5 covers 0.75 of pixel 2, all of pixel 3 and half of
                    // pixel 4; each sample row adds a quarter of that.
                    double covered = std::min(xb, x + 1.0) - std::max(xa, double(x));
                    if (covered > 0)
                        row[x - x0] += static_cast<float>(covered / kCoverageSubRows);
                }
            }
        }
    }
    return coverage;
}

void Canvas::Fill(const std::function<Rgba(double x, double y)>& paint) {
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x)
            Set(x, y, paint(x + 0.5, y + 0.5));
    }
}

void Canvas::Polygon(const std::vector<Vec2>& points, Rgba c) {
    Polygon(points, [c](double, double) { return c; });
}

void Canvas::Polygon(const std::vector<Vec2>& points, const std::function<Rgba(double x, double y)>& paint) {
    if (points.size() < 3)
        return;
    int x0, y0, x1, y1;
    std::vector<float> coverage = PolygonCoverage(points, width_, height_, x0, y0, x1, y1);
    if (coverage.empty())
        return;
    const int w = x1 - x0 + 1;
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const float cover = coverage[static_cast<size_t>(y - y0) * w + (x - x0)];
            if (cover > 0)
                Blend(x, y, paint(x + 0.5, y + 0.5), cover);
        }
    }
}

std::vector<std::uint8_t> Canvas::ToRgba8() const {
    std::vector<std::uint8_t> out;
    out.reserve(pixels_.size() * 4);
    for (const Rgba& p : pixels_)
        out.insert(out.end(), {ToByte(p.r), ToByte(p.g), ToByte(p.b), ToByte(p.a)});
    return out;
}

std::vector<std::uint8_t> Canvas::ToRgb8() const {
    std::vector<std::uint8_t> out;
    out.reserve(pixels_.size() * 3);
    for (const Rgba& p : pixels_)
        out.insert(out.end(), {ToByte(p.r), ToByte(p.g), ToByte(p.b)});
    return out;
}

// Rows must be packed without padding: pixels holds width * channels bytes for each.
std::string EncodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels) {
    std::string out;
    if (!stbi_write_png_to_func(AppendBytes, &out, width, height, channels, pixels.data(),
                                width * channels)) {
        throw std::runtime_error("PNG encoding failed");
    }
    return out;
}

std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, int quality) {
    std::string out;
    if (!stbi_write_jpg_to_func(AppendBytes, &out, width, height, 3, rgb.data(), quality)) {
        throw std::runtime_error("JPEG encoding failed");
    }
    return out;
}

DecodedImage LoadPicture(const std::string& path) {
    int w = 0, h = 0, channels = 0;
    // The last argument asks for three channels whatever the file holds, which the size of the
    // copy below depends on; channels receives the file's own count.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 3);
    if (!data)
        throw std::runtime_error(path + " is not a PNG or JPEG picture: " + stbi_failure_reason());
    DecodedImage out{w, h, std::vector<std::uint8_t>(data, data + static_cast<size_t>(w) * h * 3)};
    stbi_image_free(data);
    return out;
}

// Width and height must be positive. For 1600 x 900 fitted to 960 x 720, the wanted ratio 1.33 is
// below 1.78, so the width is cut to 1200 and cx is 200.
DecodedImage FitPicture(const DecodedImage& in, int width, int height) {
    const double want = double(width) / height, have = double(in.width) / in.height;
    int cw = in.width, ch = in.height;
    if (have > want) {
        cw = std::max(1, static_cast<int>(std::lround(in.height * want)));
    } else {
        ch = std::max(1, static_cast<int>(std::lround(in.width / want)));
    }
    const int cx = (in.width - cw) / 2, cy = (in.height - ch) / 2;
    DecodedImage out{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3)};
    const std::uint8_t* start = in.rgb.data() + (static_cast<size_t>(cy) * in.width + cx) * 3;
    // Reads the crop in place: start is its first pixel, and the input stride stays that of a full
    // row of the big picture.
    if (!stbir_resize_uint8(start, cw, ch, in.width * 3, out.rgb.data(), width, height, width * 3, 3)) {
        throw std::runtime_error("picture could not be resized");
    }
    return out;
}

}  // namespace contentgen
