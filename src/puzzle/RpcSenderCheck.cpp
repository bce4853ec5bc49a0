/*
 * Tests a request's sender against the target's owner, then, for match-wide requests, against the
 * pooled players of the match. A failed test goes through Refuse, which logs, counts and returns
 * false. Refusing stops nothing by itself: the handler has to return when a check gives false.
 */
#include "puzzle/RpcSenderCheck.h"

#include "puzzle/MatchContext.h"

#include <engine/Log.h>
#include <engine/World.h>

namespace puzzle {

RpcRefusals& Refusals(engine::World& world) {
    return world.Local<RpcRefusals>();
}

bool Refuse(const net::NetworkComponent& target, const net::RpcContext& context, std::string_view rpc,
            std::string_view why) {
    engine::log::Warn("{}: refused from client {}: {}", rpc, context.senderClientId, why);
    RpcRefusals& refusals = Refusals(target.world());
    ++refusals.total;
    auto it = refusals.byRpc.find(rpc);
    // The lookup takes the string_view directly, so a key string is built only on an RPC's first
    // refusal.
    if (it == refusals.byRpc.end())
        it = refusals.byRpc.emplace(std::string(rpc), 0).first;
    ++it->second;
    return false;
}

bool SenderOwns(const net::NetworkComponent& target, const net::RpcContext& context, std::string_view rpc) {
    if (context.senderClientId == 0 || target.OwnerClientId() == context.senderClientId)
        return true;
    return Refuse(target, context, rpc, "not the owner");
}

bool SenderInMatch(const net::NetworkComponent& target, const std::string& matchId,
                   const net::RpcContext& context, std::string_view rpc) {
    if (context.senderClientId == 0 || target.OwnerClientId() == context.senderClientId)
        return true;
    MatchContext* levels = MatchContext::Of(target.world());
    // Without a MatchContext, or with an empty match id, only the server and the owner pass.
    if (levels && !matchId.empty() &&
        levels->GetPooledObject(PoolObjectTypes::Player, matchId, ClientId{context.senderClientId}))
        return true;
    return Refuse(target, context, rpc, "not a player of the match");
}

}  // namespace puzzle
