#pragma once
// The one place where the server decides whether a client may ask for something about a piece or a board.
// A request about an object is carried out only when its sender owns that object, or, for requests that
// every client of a match sends (spawn announcements), when the sender is a player of that match. Anything
// else is refused with one log line and counted in the World's refusals. Calls on the server itself
// (sender 0) always pass.

#include <net/NetworkComponent.h>
#include <net/Rpc.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace engine {
class World;
}

namespace puzzle {

// The requests a World's server has refused, in all and by RPC name.
struct RpcRefusals {
    std::uint64_t total = 0;
    std::map<std::string, std::uint64_t, std::less<>> byRpc;
    std::uint64_t Of(std::string_view rpc) const {
        auto it = byRpc.find(rpc);
        return it == byRpc.end() ? 0 : it->second;
    }
};
RpcRefusals& Refusals(engine::World& world);

bool SenderOwns(const net::NetworkComponent& target, const net::RpcContext& context, std::string_view rpc);
bool SenderInMatch(const net::NetworkComponent& target, const std::string& matchId,
                   const net::RpcContext& context, std::string_view rpc);
// For requests that the checks above let through but that ask for the wrong thing; logs and counts like
// them. Returns false, so that a handler can `return Refuse(...)`.
bool Refuse(const net::NetworkComponent& target, const net::RpcContext& context, std::string_view rpc,
            std::string_view why);

}  // namespace puzzle
