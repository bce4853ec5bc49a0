#pragma once
// The one place where the server decides whether a client may ask for something about a piece or a board.
// A request about an object is carried out only when its sender owns that object, or, for requests that
// every client of a match sends (spawn announcements), when the sender is a player of that match. Anything
// else is refused with one log line. Calls on the server itself (sender 0) always pass.

#include <net/NetworkComponent.h>
#include <net/Rpc.h>

#include <string>
#include <string_view>

namespace puzzle {

bool SenderOwns(const net::NetworkComponent& target, const net::RpcContext& context, std::string_view rpc);
bool SenderInMatch(const net::NetworkComponent& target, const std::string& matchId,
                   const net::RpcContext& context, std::string_view rpc);
// For arguments that must name the sender's own thing; logs like the checks above.
bool Refuse(const net::RpcContext& context, std::string_view rpc, std::string_view why);

}  // namespace puzzle
