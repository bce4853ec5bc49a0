/*
 * Converts between system_clock times and a 12-hour local text, at a resolution of whole seconds.
 * Parsing consumes the text from left to right with ReadNumber, checks the ranges, and then lets
 * mktime apply the local zone. Every rejection is a TimestampFormatError, so callers have one type
 * to catch.
 */
#include <http/Timestamp.h>

#include <fmt/format.h>

#include <charconv>
#include <ctime>

namespace http {
namespace {

constexpr int kTmYearBase = 1900;
constexpr int kHoursPerHalfDay = 12;
constexpr int kMaxMinuteOrSecond = 59;
constexpr int kMaxMonth = 12;
constexpr int kMaxDay = 31;

// Reads digits up to the separator (or the end) and moves past the separator.
int ReadNumber(std::string_view& rest, char separator, std::size_t minDigits, std::size_t maxDigits) {
    std::size_t n = 0;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9')
        ++n;
    // The width limit also bounds the value: callers allow at most four digits, so from_chars
    // cannot overflow the int.
    if (n < minDigits || n > maxDigits)
        throw TimestampFormatError("not a timestamp");
    int value = 0;
    std::from_chars(rest.data(), rest.data() + n, value);
    rest.remove_prefix(n);
    if (separator != '\0') {
        if (rest.empty() || rest.front() != separator)
            throw TimestampFormatError("not a timestamp");
        rest.remove_prefix(1);
    }
    return value;
}

}  // namespace

std::string FormatTimestamp(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    // localtime_r fills the caller's own tm, so threads formatting at the same time do not share a
    // result.
    localtime_r(&seconds, &local);
    // Hours 0 and 12 both leave 0 and are written as 12; hour 14 becomes 2, with PM chosen from
    // the 24-hour value.
    int hour = local.tm_hour % kHoursPerHalfDay;
    if (hour == 0)
        hour = kHoursPerHalfDay;
    return fmt::format("{}/{}/{} {}:{:02}:{:02} {}", local.tm_mon + 1, local.tm_mday,
                       local.tm_year + kTmYearBase, hour, local.tm_min, local.tm_sec,
                       local.tm_hour < kHoursPerHalfDay ? "AM" : "PM");
}

std::string NowTimestamp() {
    return FormatTimestamp(std::chrono::system_clock::now());
}

std::chrono::system_clock::time_point ParseTimestamp(std::string_view text) {
    std::string_view rest = text;
    const int month = ReadNumber(rest, '/', 1, 2);
    const int day = ReadNumber(rest, '/', 1, 2);
    const int year = ReadNumber(rest, ' ', 4, 4);
    const int hour = ReadNumber(rest, ':', 1, 2);
    const int minute = ReadNumber(rest, ':', 2, 2);
    const int second = ReadNumber(rest, ' ', 2, 2);
    // All that is left must be exactly the marker, so trailing text or lower case is refused.
    const bool pm = rest == "PM";
    if (!pm && rest != "AM")
        throw TimestampFormatError("not a timestamp: no AM or PM");
    // Checked before mktime, which would quietly carry minute 75 into the next hour. Minute and
    // second need no lower bound because ReadNumber takes digits only.
    if (month < 1 || month > kMaxMonth || day < 1 || day > kMaxDay || hour < 1 || hour > kHoursPerHalfDay ||
        minute > kMaxMinuteOrSecond || second > kMaxMinuteOrSecond) {
        throw TimestampFormatError("not a timestamp: a field is out of range");
    }
    std::tm local{};
    local.tm_year = year - kTmYearBase;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // The remainder turns 12 into 0 before the half day is added: 12 AM is 0, 12 PM is 12 and 2 PM
    // is 14.
    local.tm_hour = hour % kHoursPerHalfDay + (pm ? kHoursPerHalfDay : 0);
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;  // the zone's rules decide
    // mktime normalises its argument in place, so a copy keeps the date as written for the
    // comparison.
    std::tm asked = local;
    const std::time_t seconds = std::mktime(&local);
    // mktime moves 2/30 to 3/2; such a text is not a date.
    if (seconds == static_cast<std::time_t>(-1) || local.tm_mday != asked.tm_mday ||
        local.tm_mon != asked.tm_mon) {
        throw TimestampFormatError("not a timestamp: no such date");
    }
    // The clock counts finer than seconds, so its range is a few centuries: a year past it is no time.
    using Seconds = std::chrono::seconds;
    constexpr auto kLatest =
        std::chrono::duration_cast<Seconds>(std::chrono::system_clock::duration::max()).count();
    constexpr auto kEarliest =
        std::chrono::duration_cast<Seconds>(std::chrono::system_clock::duration::min()).count();
    // Must precede from_time_t, whose conversion to the clock's finer unit would overflow. With a
    // nanosecond clock the limit falls in 2262, so year 9999 is refused although it has four
    // digits.
    if (seconds >= kLatest || seconds <= kEarliest)
        throw TimestampFormatError("not a timestamp: the year is out of range");
    return std::chrono::system_clock::from_time_t(seconds);
}

}  // namespace http
