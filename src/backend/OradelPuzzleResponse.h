#pragma once
// The decrypted answer to "block.puzzle": the puzzle numbers that go with the match's asset tokens.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct OradelPuzzleResponse {
    std::string timestamp;  // the protocol's local date and time, set by the back-end
    std::string puzzles;    // puzzle numbers, decimal, joined by ","

    // Fresh: less than 30 seconds old (see backend/Freshness.h). Throws http::TimestampFormatError for a
    // timestamp that does not parse.
    bool validate(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;
    // The numbers of `puzzles`; empty, non-numeric and out-of-range parts are skipped.
    std::vector<std::int32_t> PuzzleNumbers() const;

    std::string ToJson() const;
    // Missing members stay empty. Throws std::invalid_argument like PlayerData::FromJson.
    static OradelPuzzleResponse FromJson(std::string_view json);
};
