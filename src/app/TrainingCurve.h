#pragma once
// A PNG of the learning curve: success (blue) and SPL (orange) against environment steps, both on 0..1.

#include <filesystem>
#include <vector>

struct CurvePoint {
    double steps = 0;
    double success = 0;
    double spl = 0;
};

// Throws std::runtime_error when the file cannot be written.
void WriteCurvePng(const std::vector<CurvePoint>& points, const std::filesystem::path& file);
