#pragma once
// A World is one running game process: the active scene and its objects, the scheduler and clock, the
// persistent data folder, preferences, the random generator, the shared instances of the manager
// components and the services (network, physics, HTTP) that the main loop drives. The executable runs
// one World; tests run several side by side on one virtual clock.

#include <engine/Event.h>
#include <engine/GameObject.h>
#include <engine/Math.h>
#include <engine/Prefs.h>
#include <engine/Random.h>
#include <engine/Scene.h>
#include <engine/Scheduler.h>
#include <engine/Template.h>
#include <engine/Time.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace engine {

// A subsystem that the main loop drives around the components: network, physics, HTTP.
class WorldService {
  public:
    virtual ~WorldService() = default;
    virtual void EarlyUpdate() {}        // before components: receive, poll
    virtual void FixedStep(float dt) {}  // after the components' FixedUpdate of each step
    virtual void LateUpdate() {}         // after components: send, flush
};

// How the pointer is held: free, locked to the window centre (relative motion only), or kept inside it.
enum class CursorLockMode { None = 0, Locked = 1, Confined = 2 };

// The one pointer state of a process: game code writes it, a window applies it each frame.
struct CursorState {
    CursorLockMode lockState = CursorLockMode::None;
    bool visible = true;
};

// What the process shows of itself to the platform: frame cap, focus, cursor, screen sleep, quit.
struct Application {
    int targetFrameRate = -1;  // frames per second; -1 is uncapped
    bool screenNeverSleeps = false;
    CursorState cursor;
    bool focused = true;
    std::vector<std::string> commandLine;  // the arguments after the program name
    Event<bool> focusChanged;
    Event<> quitting;
    // Opens a URL in the system browser; replaceable so tests can read the URL.
    std::function<void(const std::string&)> openUrl;

    bool quitRequested = false;
    int exitCode = 0;
};

struct WorldOptions {
    std::string name;                    // shown in log lines when several Worlds run together
    std::shared_ptr<Clock> clock;        // a real clock when unset
    std::filesystem::path dataDir;       // the persistent data folder; the platform's when unset
    std::filesystem::path resourceRoot;  // the data/ folder; found near the program when unset
    std::optional<std::uint64_t> seed;   // of the shared random generator; random when unset
    std::vector<std::string> commandLine;
};

class World {
  public:
    explicit World(WorldOptions options = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The World whose code is running on this thread: the one in Tick, or the one a Scope names.
    static World& Current();
    static World* TryCurrent();
    class Scope {
      public:
        explicit Scope(World& world);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        World* previous_;
    };

    const std::string& Name() const { return name_; }
    Scheduler& scheduler() { return *scheduler_; }
    Time& time() { return time_; }
    const Time& time() const { return time_; }
    Clock& clock() { return *clock_; }
    SceneManager& scenes() { return *scenes_; }
    Templates& templates() { return templates_; }
    Prefs& prefs() { return *prefs_; }
    Random& random() { return random_; }
    Application& application() { return application_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    const std::filesystem::path& resourceRoot() const { return resourceRoot_; }
    // A path under the resource root, such as "GameObjects/Puzz/puzzle_48_a".
    std::filesystem::path Resource(const std::string& relative) const { return resourceRoot_ / relative; }

    // Objects. New objects go to the active scene.
    GameObject& CreateObject(std::string name);
    GameObject& Instantiate(const Template& tmpl, Vector3 position = {}, Quaternion rotation = {},
                            Transform* parent = nullptr);
    // Destroys the object and its children at the end of the frame.
    void Destroy(GameObject& object);
    void Destroy(Component& component);
    void DestroyImmediate(GameObject& object);
    void DontDestroyOnLoad(GameObject& object);
    // The first active object with the name, or null.
    GameObject* Find(std::string_view name) const;
    std::vector<GameObject*> FindWithTag(std::string_view tag) const;
    template <class T>
    T* FindObjectOfType() const {
        for (auto& [id, o] : objects_) {
            if (o->destroyed() || !o->activeInHierarchy())
                continue;
            if (auto* t = o->template GetComponent<T>())
                return t;
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType() const {
        std::vector<T*> out;
        for (auto& [id, o] : objects_) {
            if (o->destroyed() || !o->activeInHierarchy())
                continue;
            for (auto* t : o->template GetComponents<T>())
                out.push_back(t);
        }
        return out;
    }
    size_t ObjectCount() const { return objects_.size(); }
    // Every live object, in creation order.
    std::vector<GameObject*> Objects() const;

    // Shared instances: one per type and World, set by the component that owns the role.
    template <class T>
    T* Shared() const {
        auto it = shared_.find(typeid(T));
        return it == shared_.end() ? nullptr : static_cast<T*>(it->second);
    }
    template <class T>
    void SetShared(T* instance) {
        shared_[typeid(T)] = instance;
    }
    // Clears the shared instance only if it is still this one.
    template <class T>
    void ClearShared(T* instance) {
        auto it = shared_.find(typeid(T));
        if (it != shared_.end() && it->second == instance)
            shared_.erase(it);
    }

    // Per-World storage of state that the game treats as process-wide (its static fields): made on
    // first use, with the type's default values.
    template <class T>
    T& Local() {
        auto& slot = locals_[typeid(T)];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    // Services, driven by the main loop in the order they were added.
    template <class T>
    T& AddService(std::unique_ptr<T> service) {
        T& ref = *service;
        serviceIndex_[typeid(T)] = service.get();
        services_.push_back(std::move(service));
        return ref;
    }
    template <class T>
    T* GetService() const {
        auto it = serviceIndex_.find(typeid(T));
        return it == serviceIndex_.end() ? nullptr : static_cast<T*>(it->second);
    }

    // One frame of the main loop.
    void Tick();
    // Runs frames until Quit, paced by the frame cap on a real clock. Returns the exit code.
    int Run();
    void Quit(int exitCode = 0);
    bool QuitRequested() const { return application_.quitRequested; }

    // Game time advanced by the fixed steps of this frame; for components that move on physics time.
    bool inFixedStep() const { return inFixedStep_; }

  private:
    friend class GameObject;
    friend class Component;
    friend class SceneManager;

    void ActivateComponent(Component& c);
    void DeactivateComponent(Component& c);
    void AddToUpdate(Component& c);
    void RemoveFromUpdate(Component& c);
    void AddToList(Component& c, int list);
    void RemoveFromList(Component& c, int list);
    void SetReceiving(Component& c, std::uint8_t callback, bool on);
    void RunStarts();
    struct UpdateList {
        std::vector<Component*> items;
        size_t holes = 0;
    };
    enum { kUpdateList = 0, kFixedList = 1, kLateList = 2 };
    template <class F>
    void ForEachUpdating(int list, F&& f);
    void FinishDestroys();
    void DestroyNow(GameObject& object);
    void UnloadSceneObjects(Scene& scene);
    std::uint64_t NextInstanceId() { return ++nextInstanceId_; }

    std::string name_;
    std::shared_ptr<Clock> clock_;
    Time time_;
    double startAt_ = 0;
    double lastFrameAt_ = -1;
    double fixedAccumulator_ = 0;
    bool inFixedStep_ = false;
    std::filesystem::path dataDir_;
    std::filesystem::path resourceRoot_;
    Random random_;
    Application application_;
    std::unique_ptr<Prefs> prefs_;
    std::unique_ptr<Scheduler> scheduler_;
    std::unique_ptr<SceneManager> scenes_;
    Templates templates_;

    std::uint64_t nextInstanceId_ = 0;
    std::map<std::uint64_t, std::unique_ptr<GameObject>> objects_;
    UpdateList updating_[3];  // components that override Update, FixedUpdate, LateUpdate
    std::vector<Component*> startQueue_;
    std::vector<std::uint64_t> destroyQueue_;
    std::vector<std::pair<std::uint64_t, Component*>> componentDestroyQueue_;

    std::unordered_map<std::type_index, void*> shared_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> locals_;
    std::vector<std::unique_ptr<WorldService>> services_;
    std::unordered_map<std::type_index, WorldService*> serviceIndex_;
};

// The platform's persistent data folder for the game: $XDG_DATA_HOME/puzzler, else ~/.local/share/puzzler.
std::filesystem::path DefaultDataDir();
// The data/ folder: $PUZZLER_DATA, else data/ beside or above the program, else the source tree's.
std::filesystem::path DefaultResourceRoot();

}  // namespace engine
