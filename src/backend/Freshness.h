#pragma once
// The freshness rule of the back-end's answers: a timestamp (the protocol's local date-and-time text)
// is fresh while less than 30 seconds have passed since it; a time in the future counts as fresh.

#include <chrono>
#include <string_view>

namespace backend {

constexpr std::chrono::seconds kFreshFor{30};

// Throws http::TimestampFormatError for a text that is not a timestamp.
bool IsFresh(std::string_view timestamp, std::chrono::system_clock::time_point now);

}  // namespace backend
