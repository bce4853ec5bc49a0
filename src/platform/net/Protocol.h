#pragma once
// Constants of the wire protocol that both ends must agree on, and the bounds every decoder enforces.

#include <cstddef>
#include <cstdint>

namespace net {

// Raised whenever the layout of any message changes; a peer speaking another version is refused.
constexpr std::uint32_t kProtocolVersion = 1;

// Client id of the server, and of the host's own client.
constexpr std::uint64_t kServerClientId = 0;

// Bytes of one packet that batching aims for: below a typical path MTU after IP, UDP and ENet headers,
// so a batch normally travels unfragmented. A single larger message still goes, in a packet of its own.
constexpr std::size_t kPacketBudget = 1200;

// Decoder bounds. Anything larger is malformed, whatever the transport let through.
constexpr std::size_t kMaxConnectionPayload = 4096;  // bytes of the connection payload
constexpr std::size_t kMaxNameLength = 256;          // template, object and scene names, refusal reasons
constexpr std::size_t kMaxStringBytes = 65536;       // a string argument of an RPC
constexpr std::size_t kMaxListCount = 4096;          // entries of a list argument of an RPC
constexpr std::size_t kMaxComponents = 64;           // networked components of one object
constexpr std::size_t kMaxVariables = 256;           // replicated variables of one component
constexpr std::size_t kMaxRpcs = 256;                // RPCs of one component

}  // namespace net
