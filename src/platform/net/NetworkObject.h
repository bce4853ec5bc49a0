#pragma once
// The component that makes an object networked: its 64-bit network object id, owner, template, parent,
// the set of clients that observe it, and its networked components. The server spawns it; clients get a
// copy while it is visible to them.
//
// Visibility: at spawn and when a client connects, CheckObjectVisibility (when set) decides whether the
// client observes the object; without a check every client does. NetworkShow and NetworkHide change it
// later. The host's own client and the server see every object.

#include <engine/Component.h>
#include <engine/Math.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace net {

class NetworkComponent;
class NetworkManager;
class NetworkTransform;

class NetworkObject final : public engine::Component {
  public:
    NetworkObject() = default;
    ~NetworkObject() override;

    // Server only. Throws NetworkError when this process is not a server or the object is spawned already,
    // UnknownClientError for an owner that is not connected.
    void Spawn(bool destroyWithScene = true);
    void SpawnWithOwnership(std::uint64_t ownerClientId, bool destroyWithScene = true);
    void SpawnAsPlayerObject(std::uint64_t clientId, bool destroyWithScene = true);
    // Despawns on every observer; with destroy, the object is then destroyed (through the template's
    // instance handler when one is registered). Throws NotSpawnedError when not spawned.
    void Despawn(bool destroy = true);

    std::uint64_t NetworkObjectId() const { return id_; }
    std::uint64_t OwnerClientId() const { return owner_; }
    bool IsSpawned() const { return spawned_; }
    bool IsOwner() const;
    bool IsOwnedByServer() const { return owner_ == 0; }
    bool IsPlayerObject() const { return player_; }
    bool IsLocalPlayer() const;
    bool DestroyWithScene() const { return destroyWithScene_; }
    // Made by the builder of a scene rather than spawned from a template.
    bool IsSceneObject() const { return sceneObject_; }

    // The template the object was made from: the object's name when it woke, unless set.
    const std::string& TemplateName() const { return templateName_; }
    void SetTemplateName(std::string name) { templateName_ = std::move(name); }

    std::function<bool(std::uint64_t clientId)> CheckObjectVisibility;
    // Server only, on a spawned object. Throws NotSpawnedError, or UnknownClientError for a client that is
    // not connected. Showing a visible object or hiding a hidden one does nothing.
    void NetworkShow(std::uint64_t clientId);
    void NetworkHide(std::uint64_t clientId);
    bool IsNetworkVisibleTo(std::uint64_t clientId) const;
    // The remote clients that observe the object, in ascending order (server side).
    const std::vector<std::uint64_t>& Observers() const { return observers_; }

    // Server only: parents the object under another spawned object (or none) on every observer.
    bool TrySetParent(NetworkObject* parent, bool worldPositionStays = true);
    NetworkObject* ParentObject() const;

    const std::vector<NetworkComponent*>& NetworkComponents() const { return components_; }
    NetworkManager* networkManager() const { return manager_; }

    void Awake() override;
    void OnDestroy() override;

  private:
    friend class NetworkManager;
    friend class NetworkComponent;
    // Gathers the networked components of this object and of its children that are not networked objects.
    void CollectComponents();
    void Forget(NetworkComponent* c);
    NetworkManager& ManagerForSpawn() const;
    void AddObserver(std::uint64_t clientId);
    void RemoveObserver(std::uint64_t clientId);

    NetworkManager* manager_ = nullptr;
    std::uint64_t id_ = 0;
    std::uint64_t owner_ = 0;
    std::uint64_t parentId_ = 0;
    bool spawned_ = false;
    bool player_ = false;
    bool destroyWithScene_ = true;
    // Made by a scene's builder: every peer has its own copy, which the server's spawn binds to.
    bool sceneObject_ = false;
    bool everSpawned_ = false;
    std::string sceneName_;
    std::string sceneKey_;
    std::string templateName_;
    std::vector<std::uint64_t> observers_;
    std::vector<NetworkComponent*> components_;
    NetworkTransform* transformComponent_ = nullptr;
};

}  // namespace net
