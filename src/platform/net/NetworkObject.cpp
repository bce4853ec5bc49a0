/*
 * Handles the per-object side of spawning, visibility and parenting. Requests to spawn, show, hide
 * or reparent get what checks this object can make and then go to the World's NetworkManager,
 * which carries them out. Visibility questions are answered here from a sorted list of client ids.
 * The object and its networked components point at each other, so the destructor and Forget each
 * clear one direction of that link.
 */
#include <engine/World.h>
#include <net/NetworkComponent.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/NetworkTransform.h>

#include <algorithm>

namespace net {

NetworkObject::~NetworkObject() {
    for (auto* c : components_) {
        // Slots cleared by Forget are null, and a component that by now points at another object
        // keeps that pointer.
        if (c && c->object_ == this)
            c->object_ = nullptr;
    }
}

void NetworkObject::Awake() {
    if (templateName_.empty())
        templateName_ = gameObject().name();
    // A scene's builder runs before the scene counts as loaded: what wakes then belongs to the scene.
    const engine::Scene& active = world().scenes().activeScene();
    if (active.handle() > 0 && !active.isLoaded()) {
        sceneObject_ = true;
        sceneName_ = active.name();
    }
}

void NetworkObject::OnDestroy() {
    if (NetworkManager* m = NetworkManager::Of(world()))
        m->ObjectDestroyed(*this);
}

// Looks the manager up through the World instead of manager_, so it also works while manager_ is
// still null. It throws rather than return null, which lets callers use the result unchecked.
NetworkManager& NetworkObject::ManagerForSpawn() const {
    NetworkManager* m = NetworkManager::Of(world());
    if (!m)
        throw NetworkError("this World has no network manager");
    return *m;
}

void NetworkObject::Spawn(bool destroyWithScene) {
    ManagerForSpawn().SpawnObject(*this, 0, false, destroyWithScene);
}

void NetworkObject::SpawnWithOwnership(std::uint64_t ownerClientId, bool destroyWithScene) {
    ManagerForSpawn().SpawnObject(*this, ownerClientId, false, destroyWithScene);
}

void NetworkObject::SpawnAsPlayerObject(std::uint64_t clientId, bool destroyWithScene) {
    ManagerForSpawn().SpawnObject(*this, clientId, true, destroyWithScene);
}

void NetworkObject::Despawn(bool destroy) {
    ManagerForSpawn().DespawnObject(*this, destroy);
}

bool NetworkObject::IsOwner() const {
    NetworkManager* m = manager_ ? manager_ : NetworkManager::Of(world());
    // owner_ starts at 0, the server's id, so without the spawned_ test an object that was never
    // spawned could pass as the server's own.
    return spawned_ && m && m->IsListening() && owner_ == m->LocalClientId();
}

bool NetworkObject::IsLocalPlayer() const {
    return player_ && IsOwner();
}

void NetworkObject::NetworkShow(std::uint64_t clientId) {
    NetworkManager& m = ManagerForSpawn();
    m.RequireServer("NetworkShow");
    if (!spawned_)
        throw NotSpawnedError("NetworkShow: the object is not spawned");
    // Client 0 sees every object, so there is nothing to change. The checks above come first: an
    // unspawned object throws even for client 0.
    if (clientId == 0)
        return;
    auto* r = m.ApprovedRemote(clientId);
    if (!r)
        throw UnknownClientError(clientId);
    m.Show(*this, *r);
}

void NetworkObject::NetworkHide(std::uint64_t clientId) {
    NetworkManager& m = ManagerForSpawn();
    m.RequireServer("NetworkHide");
    if (!spawned_)
        throw NotSpawnedError("NetworkHide: the object is not spawned");
    if (clientId == 0)
        return;
    auto* r = m.ApprovedRemote(clientId);
    if (!r)
        throw UnknownClientError(clientId);
    m.Hide(*this, *r);
}

bool NetworkObject::IsNetworkVisibleTo(std::uint64_t clientId) const {
    if (clientId == 0)
        return true;
    return std::binary_search(observers_.begin(), observers_.end(), clientId);
}

void NetworkObject::AddObserver(std::uint64_t clientId) {
    // lower_bound finds the first id not below clientId, which keeps the list ascending and free
    // of duplicates, as the binary searches need. With {2, 5, 9}, adding 7 inserts before 9, and
    // adding 5 changes nothing.
    auto it = std::lower_bound(observers_.begin(), observers_.end(), clientId);
    if (it == observers_.end() || *it != clientId)
        observers_.insert(it, clientId);
}

void NetworkObject::RemoveObserver(std::uint64_t clientId) {
    auto it = std::lower_bound(observers_.begin(), observers_.end(), clientId);
    if (it != observers_.end() && *it == clientId)
        observers_.erase(it);
}

bool NetworkObject::TrySetParent(NetworkObject* parent, bool worldPositionStays) {
    return ManagerForSpawn().SetParent(*this, parent, worldPositionStays);
}

NetworkObject* NetworkObject::ParentObject() const {
    // Only the parent's id is stored, with 0 for no parent, and it is resolved on each call, so no
    // parent pointer can go stale here.
    if (parentId_ == 0 || !manager_)
        return nullptr;
    return manager_->GetSpawnedObject(parentId_);
}

void NetworkObject::Forget(NetworkComponent* c) {
    if (manager_)
        manager_->NoteDeparture();
    for (auto*& slot : components_) {
        // The slot is emptied, not erased, so the other components keep their positions. Code that
        // walks components_ has to skip nulls.
        if (slot == c)
            slot = nullptr;
    }
    if (transformComponent_ && static_cast<NetworkComponent*>(transformComponent_) == c)
        transformComponent_ = nullptr;
}

}  // namespace net
