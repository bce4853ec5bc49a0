#pragma once
// The record exchanged with the back-end and kept, encrypted, in the local player-data file.
// Its JSON form has exactly these seven string members, in this order, without white space.

#include <chrono>
#include <string>
#include <string_view>

// A "block.saveAccount" record whose transaction starts so is a game server's reward: the back-end counts
// each such id once.
inline constexpr std::string_view kRewardIdPrefix = "reward:";

struct PlayerData {
    std::string address;        // "0x" and 40 hex digits once signed in
    std::string balance = "0";  // reward-token balance in wei, decimal
    std::string timestamp;      // local time the request left, set by the sender
    std::string action;         // handler and action joined by "."
    std::string transaction;    // sign-in transaction id, a reward's id (kRewardIdPrefix...), or empty
    std::string signature;      // "0x" and 130 hex digits, or empty
    std::string tokens;         // asset token ids, decimal, joined by ","

    // Fresh: less than 30 seconds old, or in the future (backend/Freshness.h). Throws
    // http::TimestampFormatError for a timestamp that does not parse.
    bool validate(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

    std::string ToJson() const;
    // Members missing from the text keep their defaults; others are ignored. Throws std::invalid_argument
    // for text that is not a JSON object or has a member of the wrong type.
    static PlayerData FromJson(std::string_view json);
};
