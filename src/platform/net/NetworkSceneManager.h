#pragma once
// Networked scene loading. The server loads a scene by name (single: it replaces the active scene) and
// every connected client loads it too; a client that connects later loads the server's scene first.
// Progress reaches subscribers as scene events: on the server for itself (client 0) and for every client,
// with a final event for all once every client has finished (or the scene event time-out passed); on a
// client for itself. A client may still load a scene locally, without the network, through the engine's
// SceneManager.

#include <engine/Event.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace net {

class NetworkManager;
struct SceneLoadMessage;
struct SceneEventMessage;

enum class SceneEventType {
    Load,                  // a peer starts loading sceneName
    LoadComplete,          // a peer has loaded sceneName
    Unload,                // a peer starts unloading sceneName (the scene being replaced)
    UnloadComplete,        // a peer has unloaded it
    LoadEventCompleted,    // server: every peer has loaded, or timed out
    UnloadEventCompleted,  // server: every peer has unloaded, or timed out
};

struct SceneEvent {
    SceneEventType type = SceneEventType::Load;
    std::string sceneName;
    std::uint64_t clientId = 0;
    // For the *EventCompleted events.
    std::vector<std::uint64_t> clientsCompleted;
    std::vector<std::uint64_t> clientsTimedOut;
};

class NetworkSceneManager {
  public:
    explicit NetworkSceneManager(NetworkManager& manager);
    ~NetworkSceneManager();
    NetworkSceneManager(const NetworkSceneManager&) = delete;
    NetworkSceneManager& operator=(const NetworkSceneManager&) = delete;

    // Server only. The load takes effect at the end of the frame. False (and logged) for a scene that
    // is not registered, or when this process is not a listening server.
    bool LoadScene(const std::string& sceneName);

    engine::Event<const SceneEvent&> OnSceneEvent;

  private:
    friend class NetworkManager;
    struct Pending {
        std::uint32_t sequence = 0;
        std::string scene;
        std::string previous;
        std::set<std::uint64_t> loading;
        std::set<std::uint64_t> unloading;
        std::vector<std::uint64_t> loaded;
        std::vector<std::uint64_t> unloaded;
        bool unloadReported = false;
        double deadline = 0;
    };

    void Raise(SceneEventType type, const std::string& scene, std::uint64_t clientId);
    void Progress(std::uint64_t clientId, bool loadDone);
    void Finish(bool timedOut);
    // Server side.
    void SyncClient(std::uint64_t clientId);
    void OnClientProgress(std::uint64_t clientId, const SceneEventMessage& m);
    void OnClientGone(std::uint64_t clientId);
    void CheckTimeout(double now);
    void OnLocalUnloaded(const std::string& scene);
    void OnLocalLoaded(const std::string& scene);
    // Client side.
    void OnServerLoad(const SceneLoadMessage& m);
    void Reset();

    NetworkManager& manager_;
    std::uint32_t sequence_ = 0;
    std::string serverScene_;  // what a client that connects now is told to load
    std::optional<Pending> pending_;
};

}  // namespace net
