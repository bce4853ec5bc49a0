#pragma once
// The single source of networked objects in a scene: the server asks it for a fresh player root, agent,
// board or piece by template name, and the networking layer asks it, through one instance handler per
// template, whenever it has to create or destroy an instance (on a client when the server spawns one).
// Every request makes a new instance and every destroy destroys; the queues hold only warm-up objects.

#include <engine/Component.h>
#include <engine/Math.h>
#include <engine/Template.h>
#include <net/NetworkInstanceHandler.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace net {
class NetworkObject;
}

struct ObjectPooler {  // declared; not used
    std::string prefabId;
    engine::GameObject* gameObject = nullptr;
};

class ObjectPool : public engine::Component {
  public:
    static ObjectPool* Singleton();

    // The templates to register, in order (the scene's configuration).
    std::vector<const engine::Template*> objectsToPool;

    // A new object from the first registered template of that name; none (and "missing: " logged) when
    // the template cannot give a networked object, none for a name no template has.
    net::NetworkObject* GetNetworkObject(const std::string& prefabId);
    net::NetworkObject* GetNetworkObject(const engine::Template& prefab);
    net::NetworkObject* GetNetworkObject(const engine::Template& prefab, engine::Vector3 position,
                                         engine::Quaternion rotation);
    // With destroy, destroys the object; otherwise deactivates it and queues it under its template.
    void ReturnNetworkObject(net::NetworkObject& networkObject, const engine::Template& prefab, bool destroy);
    // Unregisters every template's instance handler and empties the queues.
    void ClearPool();

    bool initialized() const { return m_HasInitialized; }
    size_t QueuedCount(const engine::Template& prefab) const;
    const std::set<const engine::Template*>& prefabs() const { return prefabs_; }

    void Awake() override;
    void OnDestroy() override;

  private:
    void InitializePool();
    void RegisterPrefab(const engine::Template& prefab, int warmUp);

    std::map<const engine::Template*, std::deque<net::NetworkObject*>> pooledObjects_;
    std::set<const engine::Template*> prefabs_;
    std::vector<const engine::Template*> registrationOrder_;
    bool m_HasInitialized = false;
};

class PooledPrefabInstanceHandler final : public net::NetworkInstanceHandler {
  public:
    PooledPrefabInstanceHandler(const engine::Template& prefab, ObjectPool& pool)
        : m_Prefab(prefab), m_Pool(pool) {}
    // The owner, position and rotation are not used: the layer places the object itself.
    net::NetworkObject* Instantiate(std::uint64_t ownerClientId, engine::Vector3 position,
                                    engine::Quaternion rotation) override;
    void Destroy(net::NetworkObject& networkObject) override;

  private:
    const engine::Template& m_Prefab;
    ObjectPool& m_Pool;
};
