/*
 * Maps the puzzle answer to and from JSON through one member table and splits its comma-joined
 * text into numbers. Freshness is left to the shared rule.
 */
#include "backend/OradelPuzzleResponse.h"

#include "backend/Freshness.h"
#include "backend/JsonRecord.h"

#include <charconv>

namespace {

// ToJson writes the members in this order; FromJson finds them by name.
constexpr backend::TextMember<OradelPuzzleResponse> kMembers[] = {
    {"timestamp", &OradelPuzzleResponse::timestamp},
    {"puzzles", &OradelPuzzleResponse::puzzles},
};

}  // namespace

bool OradelPuzzleResponse::validate(std::chrono::system_clock::time_point now) const {
    return backend::IsFresh(timestamp, now);
}

std::vector<std::int32_t> OradelPuzzleResponse::PuzzleNumbers() const {
    std::vector<std::int32_t> numbers;
    std::string_view rest = puzzles;
    while (true) {
        const auto comma = rest.find(',');
        // Without a further comma the length is npos, so the part is all that remains and the loop
        // ends after it.
        const std::string_view part = rest.substr(0, comma);
        std::int32_t n = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
        // from_chars stops at the first character that is not part of the number, so `end` must
        // reach the end of the part. "3,4a,,12" gives 3 and 12.
        if (!part.empty() && ec == std::errc() && end == part.data() + part.size() && n >= 0)
            numbers.push_back(n);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return numbers;
}

std::string OradelPuzzleResponse::ToJson() const {
    return backend::WriteRecord(*this, kMembers);
}

OradelPuzzleResponse OradelPuzzleResponse::FromJson(std::string_view json) {
    return backend::ReadRecord<OradelPuzzleResponse>(json, kMembers, "puzzle answer");
}
