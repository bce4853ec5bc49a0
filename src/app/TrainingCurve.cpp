/*
 * Draws the learning curve into an in-memory RGB image and writes it as a PNG. WriteCurvePng lays
 * down the white ground, the grid, the axes and then the curves, so later strokes cover earlier
 * ones. Two small mappings turn steps and 0..1 figures into pixel positions, and every stroke ends
 * in Image::Set, which does the clipping.
 */
#include "app/TrainingCurve.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 400;
// Leaves a plot area of 560 by 320 pixels, from (40, 40) to (600, 360).
constexpr int kMargin = 40;
constexpr int kChannels = 3;
constexpr std::uint8_t kWhite[] = {255, 255, 255};
constexpr std::uint8_t kAxis[] = {60, 60, 60};
constexpr std::uint8_t kGrid[] = {225, 225, 225};
constexpr std::uint8_t kSuccess[] = {31, 119, 180};
constexpr std::uint8_t kSpl[] = {255, 127, 14};

struct Image {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight * kChannels);
    void Set(int x, int y, const std::uint8_t* c) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return;
        // Rows are stored top first without padding: pixel (2, 1) starts at byte (640 + 2) * 3 =
        // 1926.
        std::copy_n(c, kChannels, pixels.begin() + (y * kWidth + x) * kChannels);
    }
    void Line(double x0, double y0, double x1, double y1, const std::uint8_t* c, int thickness = 1) {
        // One step more than the longer extent keeps neighbouring samples under a pixel apart, so
        // the line has no gaps, and keeps n at 1 or more, so a line of no length does not divide
        // by zero.
        const int n = static_cast<int>(std::max(std::abs(x1 - x0), std::abs(y1 - y0))) + 1;
        for (int i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * t));
            const int y = static_cast<int>(std::lround(y0 + (y1 - y0) * t));
            for (int d = 0; d < thickness; ++d)
                Set(x, y + d, c);
        }
    }
};

}  // namespace

void WriteCurvePng(const std::vector<CurvePoint>& points, const std::filesystem::path& file) {
    Image img;
    for (int i = 0; i < kWidth * kHeight; ++i)
        std::copy_n(kWhite, kChannels, img.pixels.begin() + i * kChannels);
    const double left = kMargin, right = kWidth - kMargin, top = kMargin, bottom = kHeight - kMargin;
    for (int tenth = 0; tenth <= 10; ++tenth) {
        const double y = bottom - (bottom - top) * tenth / 10.0;
        img.Line(left, y, right, y, kGrid);
    }
    img.Line(left, bottom, right, bottom, kAxis);
    img.Line(left, top, left, bottom, kAxis);
    // The last point sets the horizontal scale, so points must come in ascending steps; the floor
    // of 1 avoids a division by zero.
    const double most = points.empty() ? 1 : std::max(1.0, points.back().steps);
    auto x = [&](double steps) { return left + (right - left) * steps / most; };
    // Pixel rows grow downwards, hence the subtraction: 0.25 lands on 360 - 320 * 0.25 = 280.
    auto y = [&](double v) { return bottom - (bottom - top) * std::clamp(v, 0.0, 1.0); };
    for (size_t i = 1; i < points.size(); ++i) {
        img.Line(x(points[i - 1].steps), y(points[i - 1].spl), x(points[i].steps), y(points[i].spl), kSpl, 2);
        img.Line(x(points[i - 1].steps), y(points[i - 1].success), x(points[i].steps), y(points[i].success),
                 kSuccess, 2);
    }
    if (!stbi_write_png(file.string().c_str(), kWidth, kHeight, kChannels, img.pixels.data(),
                        kWidth * kChannels))
        throw std::runtime_error(file.string() + ": cannot be written");
}
