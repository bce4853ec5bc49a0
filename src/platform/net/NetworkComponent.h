#pragma once
// The base of components that take part in networking: they hold replicated variables (NetworkVariable)
// and RPCs (ServerRpc, ClientRpc) as members, hear when their object is spawned and despawned, and know
// the role of their process and their object's ownership.
//
// Variables and RPCs register with their component in declaration order; that order is their index on
// the wire, so every peer must build the object from the same template.

#include <engine/Component.h>

#include <cstdint>
#include <vector>

namespace net {

class NetworkManager;
class NetworkObject;
class NetworkVariableBase;
namespace detail {
class RpcBase;
}

class NetworkComponent : public engine::Component {
  public:
    ~NetworkComponent() override;

    // After the object is spawned here (server: at Spawn; client: when the spawn arrives).
    virtual void OnNetworkSpawn() {}
    // Before the object leaves the network here (despawn, destruction, shutdown).
    virtual void OnNetworkDespawn() {}

    // The networked object this component belongs to (on its object or the nearest ancestor); null
    // before the object has been spawned or collected.
    NetworkObject* networkObject() const { return object_; }
    // The network manager of this component's World.
    NetworkManager* networkManager() const;

    bool IsServer() const;
    bool IsClient() const;
    bool IsHost() const;
    bool IsOwner() const;
    bool IsSpawned() const;
    bool IsLocalPlayer() const;
    bool IsOwnedByServer() const;
    std::uint64_t OwnerClientId() const;
    std::uint64_t NetworkObjectId() const;

    const std::vector<NetworkVariableBase*>& Variables() const { return variables_; }
    const std::vector<detail::RpcBase*>& Rpcs() const { return rpcs_; }

  protected:
    NetworkComponent() = default;

  private:
    friend class NetworkObject;
    friend class NetworkManager;
    friend class NetworkVariableBase;
    friend class detail::RpcBase;
    std::uint32_t Register(NetworkVariableBase* v);
    std::uint32_t Register(detail::RpcBase* r);
    void MarkDirty();

    NetworkObject* object_ = nullptr;
    std::uint32_t index_ = 0;  // among the object's networked components
    std::vector<NetworkVariableBase*> variables_;
    std::vector<detail::RpcBase*> rpcs_;
    bool dirty_ = false;
    std::size_t dirtySlot_ = 0;
};

}  // namespace net
