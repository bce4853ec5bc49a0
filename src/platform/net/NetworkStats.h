#pragma once
// Traffic counters of a NetworkManager, for benchmarks and diagnostics. Bytes are those the layer hands
// to the transport: framed messages, without transport headers.

#include <array>
#include <cstdint>

namespace net {

constexpr std::size_t kMessageKindSlots = 16;

struct NetworkStats {
    std::uint64_t packetsSent = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t messagesSent = 0;
    std::uint64_t packetsReceived = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t messagesReceived = 0;
    std::uint64_t malformedPackets = 0;
    // Server RPCs dropped because their sender was over its budget, and clients disconnected for it.
    std::uint64_t rpcsOverBudget = 0;
    std::uint64_t clientsOverBudget = 0;
    // Indexed by MessageKind: framed bytes and counts of what was queued for sending.
    std::array<std::uint64_t, kMessageKindSlots> bytesByKind{};
    std::array<std::uint64_t, kMessageKindSlots> messagesByKind{};
};

// The bytes the layer exchanged with one client since it connected (framed messages, no transport headers).
struct ClientTraffic {
    std::uint64_t clientId = 0;
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
};

}  // namespace net
