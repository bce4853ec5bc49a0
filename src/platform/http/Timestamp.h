#pragma once
// The local date-and-time text that the back-end protocol and its pages carry: month/day/four-digit
// year, hour 1-12 without a leading zero, two-digit minutes and seconds, then AM or PM, as in
// "12/18/2026 2:54:58 AM". Both sides read it in the same clock zone (the process's local zone).

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace http {

struct TimestampFormatError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

std::string FormatTimestamp(std::chrono::system_clock::time_point t);
std::string NowTimestamp();
// Also accepts leading zeros. Throws TimestampFormatError for anything else, including impossible dates.
std::chrono::system_clock::time_point ParseTimestamp(std::string_view text);

}  // namespace http
