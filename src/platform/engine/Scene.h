#pragma once
// Scenes are registered by name with a builder that makes their objects, and are loaded single:
// the new scene replaces the active one, whose objects are destroyed, except those kept across
// loads (World::DontDestroyOnLoad). A load asked for during a frame takes effect at its end.

#include <engine/Event.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine {

class World;

class Scene {
  public:
    Scene(std::string name, int handle) : name_(std::move(name)), handle_(handle) {}
    const std::string& name() const { return name_; }
    int handle() const { return handle_; }
    bool isLoaded() const { return loaded_; }

  private:
    friend class SceneManager;
    std::string name_;
    int handle_;
    bool loaded_ = false;
};

class SceneManager {
  public:
    using Builder = std::function<void(World&)>;

    explicit SceneManager(World& world);
    ~SceneManager();

    void Register(const std::string& name, Builder builder);
    bool IsRegistered(const std::string& name) const { return builders_.count(name) > 0; }

    // Replaces the active scene at the end of the frame. An unregistered name is logged and ignored.
    void LoadScene(const std::string& name);
    // Replaces the active scene now (start-up, tests, and the end-of-frame step itself).
    void LoadSceneNow(const std::string& name);
    bool LoadPending() const { return !pending_.empty(); }

    Scene& activeScene() { return *active_; }
    // The scene that holds objects kept across loads.
    Scene& persistentScene() { return *persistent_; }

    Event<Scene&> sceneLoaded;
    Event<Scene&> sceneUnloaded;

    void ProcessPending();

  private:
    World& world_;
    std::map<std::string, Builder> builders_;
    std::unique_ptr<Scene> active_;
    std::unique_ptr<Scene> persistent_;
    std::vector<std::string> pending_;
    int nextHandle_ = 1;
};

}  // namespace engine
