#pragma once
// Scores are shown with at least nine digits, zero-padded; longer values in full.

#include <fmt/format.h>

#include <cstdint>
#include <string>

namespace puzzle {

constexpr int kScoreDigits = 9;

inline std::string FormatScore(std::int32_t value) {
    return fmt::format("{:0{}d}", value, kScoreDigits);
}

}  // namespace puzzle
