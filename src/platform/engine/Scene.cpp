/*
 * Swaps the active scene, either at once or through a queue that ProcessPending empties. A load
 * installs the new Scene, clears the old one's objects, announces the unload, runs the builder and
 * announces the load, in that order.
 */
#include <engine/Log.h>
#include <engine/Scene.h>
#include <engine/World.h>

namespace engine {

SceneManager::SceneManager(World& world)
    : world_(world),
      active_(std::make_unique<Scene>("", 0)),
      persistent_(std::make_unique<Scene>("DontDestroyOnLoad", -1)) {}

SceneManager::~SceneManager() = default;

void SceneManager::Register(const std::string& name, Builder builder) {
    builders_[name] = std::move(builder);
}

void SceneManager::LoadScene(const std::string& name) {
    if (!IsRegistered(name)) {
        log::Error("Scene '{}' couldn't be loaded because it has not been registered", name);
        return;
    }
    pending_.push_back(name);
}

void SceneManager::LoadSceneNow(const std::string& name) {
    World::Scope scope(world_);
    auto it = builders_.find(name);
    if (it == builders_.end()) {
        log::Error("Scene '{}' couldn't be loaded because it has not been registered", name);
        return;
    }
    // Held until the function returns, so handlers of sceneUnloaded get a valid reference.
    std::unique_ptr<Scene> old = std::move(active_);
    active_ = std::make_unique<Scene>(name, nextHandle_++);
    world_.UnloadSceneObjects(*old);
    if (old->loaded_) {
        old->loaded_ = false;
        sceneUnloaded.Invoke(*old);
    }
    // A builder that throws leaves a partly built scene, which still counts as loaded and is
    // announced.
    try {
        it->second(world_);
    } catch (const std::exception& e) {
        log::Error("building scene {} failed: {}", name, e.what());
    }
    active_->loaded_ = true;
    sceneLoaded.Invoke(*active_);
}

void SceneManager::ProcessPending() {
    while (!pending_.empty()) {
        std::string name = pending_.front();
        // Removed before loading, so a LoadScene call made by the builder joins the queue and is
        // handled by this same loop.
        pending_.erase(pending_.begin());
        LoadSceneNow(name);
    }
}

}  // namespace engine
