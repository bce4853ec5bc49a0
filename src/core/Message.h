#pragma once
// The connection payload every client presents, and the format of the report lines a game server writes
// for its lobby. JSON with the keys in this order; enumerations as integers.

#include "core/GameManager.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A game server's report lines: a player it was sent has arrived (CONNECT) or has left (DISCONNECT).
enum class MessageAction : std::int32_t { DISCONNECT = 0, CONNECT = 1 };

struct Message {
    // Payloads larger than this are refused unread: a real one is well under a kilobyte.
    static constexpr size_t kMaxPayloadBytes = 4096;

    std::uint64_t clientId = 0;
    std::string address;
    MessageAction action = MessageAction::DISCONNECT;
    std::string scene;
    std::string access;
    Korvel::GameManager::Mode mode = Korvel::GameManager::Mode::NONE;

    std::string ToJson() const;
    std::vector<std::uint8_t> ToBytes() const;  // the JSON text as ASCII bytes
    // Throws std::invalid_argument for text that is not a JSON object of this shape (or is too large).
    static Message FromJson(std::string_view json);
    static Message FromBytes(const std::vector<std::uint8_t>& bytes);
};

// The wallet address of a payload in the form every part of the game compares: empty stays empty, an
// Ethereum address ("0x" and 40 hex digits, any letter case) comes back in lower case, anything else is
// nothing.
std::optional<std::string> NormalizedWalletAddress(std::string_view address);

struct QueuePosition {
    std::uint64_t lobbyClientId = 0;  // the id the player had on the lobby
    std::uint64_t clientId = 0;       // the id it has on this server
    bool operator==(const QueuePosition&) const = default;
};
