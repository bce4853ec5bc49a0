/*
 * Turns an operator's text into a probability or a duration: a unit suffix comes off, the rest
 * must parse as one number, and the result must lie within fixed bounds, or an OptionError quotes
 * the text.
 */
#include "LinkProfile.h"

#include <charconv>
#include <cmath>
#include <string>

namespace netsim {
namespace {

constexpr double kPercent = 100;
// Longer delays are surely a typing mistake, and would hold every datagram in memory meanwhile.
constexpr double kMaxDurationSeconds = 60;

double ParseNumber(std::string_view text, std::string_view what) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use and accepts "inf" and "nan", hence the
    // checks on end and isfinite: "5x" is refused.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw OptionError(std::string(what) + " '" + std::string(text) + "' is not a number");
    }
    return value;
}

}  // namespace

double ParsePercent(std::string_view text) {
    const std::string_view original = text;
    if (text.ends_with('%'))
        text.remove_suffix(1);
    const double value = ParseNumber(text, "percentage");
    if (value < 0 || value > kPercent)
        throw OptionError("percentage '" + std::string(original) + "' is not between 0% and 100%");
    return value / kPercent;
}

Duration ParseDuration(std::string_view text) {
    const std::string_view original = text;
    double unitSeconds = 1e-3;
    // "ms" and "us" go before "s", which both end in; a bare number keeps the millisecond factor.
    if (text.ends_with("ms")) {
        text.remove_suffix(2);
    } else if (text.ends_with("us")) {
        text.remove_suffix(2);
        unitSeconds = 1e-6;
    } else if (text.ends_with('s')) {
        text.remove_suffix(1);
        unitSeconds = 1;
    }
    const double seconds = ParseNumber(text, "duration") * unitSeconds;
    if (seconds < 0 || seconds > kMaxDurationSeconds) {
        throw OptionError("duration '" + std::string(original) + "' is not between 0 and 60 s");
    }
    // Rounds to whole microseconds: "1.5s" becomes 1500000.
    return Duration(static_cast<Duration::rep>(std::llround(seconds * 1e6)));
}

}  // namespace netsim
