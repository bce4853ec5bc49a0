#pragma once
// An RGBA picture being painted, in linear 0..1 floats, with anti-aliased shapes. Pixel (0, 0) is the
// top-left corner; shape coordinates are in pixels with y growing downwards, as in the image file.

#include "Geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace contentgen {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
};

// Hue in turns (0..1), saturation and value 0..1.
Rgba Hsv(double hue, double saturation, double value, double alpha = 1);
Rgba Mix(Rgba a, Rgba b, double t);

class Canvas {
  public:
    Canvas(int width, int height, Rgba fill = {});

    int width() const { return width_; }
    int height() const { return height_; }
    Rgba At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }
    void Set(int x, int y, Rgba c) { pixels_[static_cast<size_t>(y) * width_ + x] = c; }
    // Paints colour c over the pixel with the given coverage (0..1) times c's alpha.
    void Blend(int x, int y, Rgba c, double coverage);

    void VerticalGradient(Rgba top, Rgba bottom);
    // Every pixel painted with the colour that paint gives for its centre.
    void Fill(const std::function<Rgba(double x, double y)>& paint);
    void Circle(Vec2 centre, double radius, Rgba c);
    void Ring(Vec2 centre, double radius, double width, Rgba c);
    // A thick segment with round ends.
    void Line(Vec2 a, Vec2 b, double width, Rgba c);
    // Any simple or self-touching polygon, filled by the even-odd rule.
    void Polygon(const std::vector<Vec2>& points, Rgba c);
    void Polygon(const std::vector<Vec2>& points, const std::function<Rgba(double x, double y)>& paint);

    // 8-bit RGBA, rows top first.
    std::vector<std::uint8_t> ToRgba8() const;
    std::vector<std::uint8_t> ToRgb8() const;

  private:
    int width_, height_;
    std::vector<Rgba> pixels_;
};

// Scanline coverage of a polygon: for each pixel of the canvas's size, the share of it inside (even-odd),
// found on kCoverageSubRows rows of samples per pixel with exact horizontal spans.
std::vector<float> PolygonCoverage(const std::vector<Vec2>& points, int width, int height, int& x0, int& y0,
                                   int& x1, int& y1);

std::string EncodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels);
std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& rgb, int quality);

struct DecodedImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
// Reads a PNG or JPEG file; throws std::runtime_error with the decoder's reason.
DecodedImage LoadPicture(const std::string& path);
// Crops the middle of the picture to the aspect ratio and resizes it to width x height.
DecodedImage FitPicture(const DecodedImage& in, int width, int height);

}  // namespace contentgen
