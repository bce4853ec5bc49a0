#include "puzzle/RpcSenderCheck.h"

#include "server/LevelManager.h"

#include <engine/Log.h>
#include <engine/World.h>

namespace puzzle {

bool Refuse(const net::RpcContext& context, std::string_view rpc, std::string_view why) {
    engine::log::Warn("{}: refused from client {}: {}", rpc, context.senderClientId, why);
    return false;
}

bool SenderOwns(const net::NetworkComponent& target, const net::RpcContext& context, std::string_view rpc) {
    if (context.senderClientId == 0 || target.OwnerClientId() == context.senderClientId)
        return true;
    return Refuse(context, rpc, "not the owner");
}

bool SenderInMatch(const net::NetworkComponent& target, const std::string& matchId,
                   const net::RpcContext& context, std::string_view rpc) {
    if (context.senderClientId == 0 || target.OwnerClientId() == context.senderClientId)
        return true;
    LevelManager* levels = target.world().Shared<LevelManager>();
    if (levels && !matchId.empty() &&
        levels->GetPooledObject(PoolObjectTypes::Player, matchId, ClientId{context.senderClientId}))
        return true;
    return Refuse(context, rpc, "not a player of the match");
}

}  // namespace puzzle
