#pragma once
// Connection approval: the server hears every connection request with its payload bytes (sent as the
// connection's first message) and answers approved or refused, and whether the layer creates a player
// object for the client.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace net {

struct ConnectionApprovalRequest {
    std::uint64_t clientId = 0;
    std::vector<std::uint8_t> payload;
};

struct ConnectionApprovalResponse {
    bool approved = false;
    bool createPlayerObject = false;
    std::string reason;  // told to a refused client
};

// Answers one request, at once or later on the main loop. Only the first answer counts; an answer after
// the pending approval time-out, or after the client left, is ignored.
using ApprovalAnswer = std::function<void(const ConnectionApprovalResponse&)>;
using ApprovalCallback = std::function<void(const ConnectionApprovalRequest&, ApprovalAnswer)>;

}  // namespace net
