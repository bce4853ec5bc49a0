/*
 * Registers the configured templates at Awake and then makes networked objects from them on
 * request. Registration gives a template its queue entry and, when there is a network manager, an
 * instance handler through which the layer's own creating and destroying comes back to this pool.
 * Requests do not take from the queues. OnDestroy removes the handlers and then gives up the
 * shared place.
 */
#include "core/ObjectPool.h"

#include <engine/Log.h>
#include <engine/Shared.h>
#include <engine/World.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

ObjectPool* ObjectPool::Singleton() {
    return engine::World::Current().Shared<ObjectPool>();
}

void ObjectPool::Awake() {
    // A pool that fails to claim the shared place registers nothing; its prefabs_ stays empty, so
    // its OnDestroy removes no handlers.
    if (!engine::ClaimShared(*this))
        return;
    InitializePool();
}

void ObjectPool::OnDestroy() {
    ClearPool();
    engine::ReleaseShared(*this);
}

void ObjectPool::InitializePool() {
    if (m_HasInitialized)
        return;
    // Null entries are skipped, and a warm-up of 0 leaves the queues empty.
    for (const engine::Template* prefab : objectsToPool) {
        if (prefab)
            RegisterPrefab(*prefab, 0);
    }
    m_HasInitialized = true;
}

void ObjectPool::RegisterPrefab(const engine::Template& prefab, int warmUp) {
    prefabs_.insert(&prefab);
    registrationOrder_.push_back(&prefab);
    // Must come before the warm-up: GetNetworkObject refuses a template that has no entry here.
    pooledObjects_[&prefab] = {};
    for (int i = 0; i < warmUp; ++i) {
        if (net::NetworkObject* o = GetNetworkObject(prefab))
            ReturnNetworkObject(*o, prefab, false);
    }
    if (auto* manager = net::NetworkManager::Of(world())) {
        // The handler keeps references to the template and to this pool, so ClearPool has to
        // unregister it before either goes.
        manager->AddInstanceHandler(prefab.name,
                                    std::make_unique<PooledPrefabInstanceHandler>(prefab, *this));
    }
}

net::NetworkObject* ObjectPool::GetNetworkObject(const std::string& prefabId) {
    // When names repeat, the first in registration order wins; an unknown name gives null without
    // a log line.
    for (const engine::Template* prefab : registrationOrder_) {
        if (prefab->name == prefabId)
            return GetNetworkObject(*prefab);
    }
    return nullptr;
}

net::NetworkObject* ObjectPool::GetNetworkObject(const engine::Template& prefab) {
    return GetNetworkObject(prefab, engine::Vector3::zero(), engine::Quaternion::identity());
}

net::NetworkObject* ObjectPool::GetNetworkObject(const engine::Template& prefab, engine::Vector3 position,
                                                 engine::Quaternion rotation) {
    if (!pooledObjects_.count(&prefab)) {
        engine::log::Error("missing: {}", prefab.name);
        return nullptr;
    }
    engine::GameObject* object = nullptr;
    try {
        object = &world().Instantiate(prefab, position, rotation);
    } catch (const std::exception& e) {
        engine::log::Error("missing: {}", prefab.name);
        return nullptr;
    }
    auto* networkObject = object->GetComponent<net::NetworkObject>();
    if (!networkObject) {
        engine::log::Error("missing: {}", prefab.name);
        // Without a NetworkObject the instance cannot be handed out and would otherwise stay
        // behind in the scene.
        world().DestroyImmediate(*object);
        return nullptr;
    }
    object->SetActive(true);
    object->transform().SetPosition(position);
    object->transform().SetRotation(rotation);
    return networkObject;
}

void ObjectPool::ReturnNetworkObject(net::NetworkObject& networkObject, const engine::Template& prefab,
                                     bool destroy) {
    if (destroy) {
        world().Destroy(networkObject.gameObject());
        return;
    }
    networkObject.gameObject().SetActive(false);
    pooledObjects_[&prefab].push_back(&networkObject);
}

void ObjectPool::ClearPool() {
    auto* manager = net::NetworkManager::Of(world());
    for (const engine::Template* prefab : prefabs_) {
        if (manager && manager->GetInstanceHandler(prefab->name))
            manager->RemoveInstanceHandler(prefab->name);
    }
    // The entries go as well as the objects' pointers, so GetNetworkObject returns null for these
    // templates from here on.
    pooledObjects_.clear();
}

size_t ObjectPool::QueuedCount(const engine::Template& prefab) const {
    auto it = pooledObjects_.find(&prefab);
    return it == pooledObjects_.end() ? 0 : it->second.size();
}

net::NetworkObject* PooledPrefabInstanceHandler::Instantiate(std::uint64_t, engine::Vector3,
                                                             engine::Quaternion) {
    return m_Pool.GetNetworkObject(m_Prefab);
}

void PooledPrefabInstanceHandler::Destroy(net::NetworkObject& networkObject) {
    // Passes destroy as true, so objects the layer gives back do not enter the queues.
    m_Pool.ReturnNetworkObject(networkObject, m_Prefab, true);
}
