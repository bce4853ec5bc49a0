/*
 * Ties a game component to the networked object and manager it works with. Questions of role and
 * ownership go to the manager of the component's World or to the object, with plain defaults when
 * there is none. Replicated variables and RPCs enter themselves in their component's lists on
 * construction. Marking a variable dirty also puts its component in the manager's dirty list, from
 * which the changes are sent later, while an RPC hands its encoded arguments to the manager at
 * once.
 */
#include <engine/World.h>
#include <net/NetworkComponent.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>
#include <net/NetworkVariable.h>
#include <net/Rpc.h>

namespace net {

NetworkComponent::~NetworkComponent() {
    if (dirty_) {
        if (NetworkManager* m = object_ ? object_->manager_ : nullptr)
            m->ForgetDirty(*this);
    }
    if (object_)
        object_->Forget(this);
}

NetworkManager* NetworkComponent::networkManager() const {
    return NetworkManager::Of(world());
}

bool NetworkComponent::IsServer() const {
    NetworkManager* m = networkManager();
    return m && m->IsServer();
}
bool NetworkComponent::IsClient() const {
    NetworkManager* m = networkManager();
    return m && m->IsClient();
}
bool NetworkComponent::IsHost() const {
    NetworkManager* m = networkManager();
    return m && m->IsHost();
}
bool NetworkComponent::IsOwner() const {
    return object_ && object_->IsOwner();
}
bool NetworkComponent::IsSpawned() const {
    return object_ && object_->IsSpawned();
}
bool NetworkComponent::IsLocalPlayer() const {
    return object_ && object_->IsLocalPlayer();
}
// Without an object the server counts as owner, which agrees with the 0 that OwnerClientId returns
// in that case.
bool NetworkComponent::IsOwnedByServer() const {
    return !object_ || object_->IsOwnedByServer();
}
std::uint64_t NetworkComponent::OwnerClientId() const {
    return object_ ? object_->OwnerClientId() : 0;
}
std::uint64_t NetworkComponent::NetworkObjectId() const {
    return object_ ? object_->NetworkObjectId() : 0;
}

// The index is the position in the list: the first variable gets 0, the second 1. Entries must not
// be removed or reordered, since peers address a variable by this number. RPCs are counted
// separately, from 0 again.
std::uint32_t NetworkComponent::Register(NetworkVariableBase* v) {
    variables_.push_back(v);
    return static_cast<std::uint32_t>(variables_.size() - 1);
}

std::uint32_t NetworkComponent::Register(detail::RpcBase* r) {
    rpcs_.push_back(r);
    return static_cast<std::uint32_t>(rpcs_.size() - 1);
}

void NetworkComponent::MarkDirty() {
    if (object_ && object_->manager_)
        object_->manager_->MarkDirty(*this);
}

// ---------------------------------------------------------------------------------------------------------

NetworkVariableBase::NetworkVariableBase(NetworkComponent* owner)
    : owner_(owner), index_(owner->Register(this)) {}

// Before the spawn any peer may write, because nothing has been sent yet. Once the object is
// spawned, a write anywhere but on the server throws before the value can differ between peers.
void NetworkVariableBase::CheckWritable() const {
    const NetworkObject* o = owner_->object_;
    if (!o || !o->IsSpawned())
        return;  // the starting state, before the object is on the network
    const NetworkManager* m = o->networkManager();
    if (!m || !m->IsServer())
        throw NetworkError("only the server writes replicated variables");
}

void NetworkVariableBase::MarkDirty() {
    const NetworkObject* o = owner_->object_;
    // An object nobody observes needs no change: whoever is shown it later gets the whole state.
    if (!o || !o->IsSpawned() || o->Observers().empty())
        return;
    // Two flags work together: this one tells FlushDirty which variables to write, and the
    // component's own flag keeps it from being listed twice.
    dirty_ = true;
    owner_->MarkDirty();
}

// ---------------------------------------------------------------------------------------------------------

namespace detail {

RpcBase::RpcBase(NetworkComponent* owner, Kind kind)
    : owner_(owner), kind_(kind), index_(owner->Register(this)) {}

bool RpcBase::SendToServer(std::span<const std::uint8_t> args) const {
    NetworkManager* m = owner_->networkManager();
    if (!m)
        throw NetworkError("ServerRpc: this World has no network manager");
    return m->SendServerRpc(*owner_, index_, args);
}

bool RpcBase::SendToClients(std::span<const std::uint64_t> targets,
                            std::span<const std::uint8_t> args) const {
    NetworkManager* m = owner_->networkManager();
    if (!m)
        throw NetworkError("ClientRpc: this World has no network manager");
    return m->SendClientRpc(*owner_, index_, targets, args);
}

std::uint64_t RpcBase::LocalClientId() const {
    NetworkManager* m = owner_->networkManager();
    return m ? m->LocalClientId() : 0;
}

}  // namespace detail

}  // namespace net
