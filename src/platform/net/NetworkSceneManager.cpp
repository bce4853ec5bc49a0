/*
 * Keeps the server and its clients in the same scene and tells subscribers how far each peer has
 * got. On the server, LoadScene opens one pending record, messages the approved clients and starts
 * the local load. Client reports, local load callbacks and departures then pass through Progress,
 * and Finish closes the record once nobody is left loading or the deadline has passed. On a
 * client, OnServerLoad loads at once and reports back. A sequence number ties reports to their
 * load. Event handlers run in the middle of these steps and may start another load, so several
 * steps look at pending_ again afterwards.
 */
#include <engine/Log.h>
#include <engine/World.h>
#include <net/Messages.h>
#include <net/NetworkManager.h>
#include <net/NetworkSceneManager.h>
#include <net/Protocol.h>

namespace net {

namespace log = engine::log;

NetworkSceneManager::NetworkSceneManager(NetworkManager& manager) : manager_(manager) {}
NetworkSceneManager::~NetworkSceneManager() = default;

// A load under way is dropped without completion events. sequence_ is kept, so the next load does
// not reuse the number of an earlier one.
void NetworkSceneManager::Reset() {
    pending_.reset();
    serverScene_.clear();
}

void NetworkSceneManager::Raise(SceneEventType type, const std::string& scene, std::uint64_t clientId) {
    SceneEvent e;
    e.type = type;
    e.sceneName = scene;
    e.clientId = clientId;
    // An exception from a handler is logged and goes no further, so the load sequence that raised
    // the event carries on.
    try {
        OnSceneEvent.Invoke(e);
    } catch (const std::exception& ex) {
        log::Error("Scene event handler failed: {}", ex.what());
    }
}

bool NetworkSceneManager::LoadScene(const std::string& sceneName) {
    if (!manager_.IsServer() || !manager_.IsListening()) {
        log::Error("LoadScene {}: only a running server loads scenes over the network", sceneName);
        return false;
    }
    engine::World& world = manager_.world();
    if (!world.scenes().IsRegistered(sceneName)) {
        log::Error("LoadScene {}: the scene is not registered", sceneName);
        return false;
    }
    Pending p;
    p.sequence = ++sequence_;
    p.scene = sceneName;
    const engine::Scene& active = world.scenes().activeScene();
    if (active.isLoaded())
        p.previous = active.name();
    // The server waits for itself as well. loading is a set, so an id that is also among the
    // connected clients counts once.
    p.loading.insert(kServerClientId);
    for (auto id : manager_.ConnectedClientsIds())
        p.loading.insert(id);
    // Without a loaded scene to replace, previous and unloading both stay empty, and Progress and
    // Finish then raise no unload completion.
    if (!p.previous.empty())
        p.unloading = p.loading;
    p.deadline = world.time().unscaledTime + manager_.config.sceneEventTimeoutSeconds;
    // Copied out because p is moved from below, and because pending_ may no longer hold this load
    // once handlers have run.
    const std::uint32_t sequence = p.sequence;
    const std::string previous = p.previous;
    pending_ = std::move(p);
    serverScene_ = sceneName;

    WireWriter body;
    EncodeBody(body, SceneLoadMessage{sequence, sceneName});
    for (auto& [id, r] : manager_.remotes_) {
        if (r->approved)
            manager_.Queue(*r, Channel::ReliableOrdered, MessageKind::SceneLoad, body.view());
    }
    world.scenes().LoadScene(sceneName);
    if (!previous.empty())
        Raise(SceneEventType::Unload, previous, kServerClientId);
    Raise(SceneEventType::Load, sceneName, kServerClientId);
    return true;
}

// Sends the current sequence number, so the client's report passes the check in OnClientProgress.
// The client is not added to pending_, so a load under way does not start waiting for it here.
void NetworkSceneManager::SyncClient(std::uint64_t clientId) {
    if (serverScene_.empty())
        return;
    auto* r = manager_.FindRemote(clientId);
    if (!r)
        return;
    WireWriter body;
    EncodeBody(body, SceneLoadMessage{sequence_, serverScene_});
    manager_.Queue(*r, Channel::ReliableOrdered, MessageKind::SceneLoad, body.view());
}

void NetworkSceneManager::OnLocalUnloaded(const std::string& scene) {
    if (!pending_ || scene != pending_->previous || !pending_->unloading.count(kServerClientId))
        return;
    Raise(SceneEventType::UnloadComplete, scene, kServerClientId);
    Progress(kServerClientId, false);
}

void NetworkSceneManager::OnLocalLoaded(const std::string& scene) {
    if (!pending_ || scene != pending_->scene || !pending_->loading.count(kServerClientId))
        return;
    // If the old scene's unloading was never noted, it is counted as done now, so that the unload
    // set does not keep waiting for the server.
    if (pending_->unloading.count(kServerClientId))
        Progress(kServerClientId, false);  // replaced unseen
    // Progress may have run a handler that replaced or dropped the record.
    if (!pending_)
        return;
    Raise(SceneEventType::LoadComplete, scene, kServerClientId);
    Progress(kServerClientId, true);
}

void NetworkSceneManager::OnClientProgress(std::uint64_t clientId, const SceneEventMessage& m) {
    if (m.sequence != sequence_)
        return;  // about a load that another has replaced
    const bool load = m.progress == SceneProgress::LoadComplete;
    if (load) {
        // A report that arrives after the record has closed still raises LoadComplete for that
        // client. An unload report needs the record for the scene's name and is otherwise silent.
        Raise(SceneEventType::LoadComplete, serverScene_, clientId);
    } else if (pending_) {
        Raise(SceneEventType::UnloadComplete, pending_->previous, clientId);
    }
    if (pending_ && pending_->sequence == m.sequence)
        Progress(clientId, load);
}

void NetworkSceneManager::Progress(std::uint64_t clientId, bool loadDone) {
    if (!pending_)
        return;
    Pending& p = *pending_;
    if (loadDone) {
        // erase returns 0 for a client that is not awaited, so a repeated report is not counted
        // twice. With loading {0, 3}, a report from 3 moves it to loaded, a second one does
        // nothing, and the one from 0 empties the set and leads to Finish.
        if (p.loading.erase(clientId))
            p.loaded.push_back(clientId);
    } else if (p.unloading.erase(clientId)) {
        p.unloaded.push_back(clientId);
    }
    if (!p.previous.empty() && !p.unloadReported && p.unloading.empty()) {
        // Set before the handler runs, so that neither a nested call nor Finish announces the
        // unload again.
        p.unloadReported = true;
        SceneEvent e;
        e.type = SceneEventType::UnloadEventCompleted;
        e.sceneName = p.previous;
        e.clientsCompleted = p.unloaded;
        const std::uint32_t sequence = p.sequence;
        try {
            OnSceneEvent.Invoke(e);
        } catch (const std::exception& ex) {
            log::Error("Scene event handler failed: {}", ex.what());
        }
        // p refers into pending_, which the handler may have reset or replaced, so p must not be
        // used after the call. The copied sequence tells whether this is still the same load.
        if (!pending_ || pending_->sequence != sequence)
            return;
    }
    if (pending_->loading.empty())
        Finish(false);
}

void NetworkSceneManager::Finish(bool timedOut) {
    if (!pending_)
        return;
    // The record is moved out and cleared before any handler runs, so a handler can call LoadScene
    // without its new record being overwritten here.
    Pending p = std::move(*pending_);
    pending_.reset();
    std::vector<SceneEvent> events;
    if (!p.previous.empty() && !p.unloadReported) {
        SceneEvent e;
        e.type = SceneEventType::UnloadEventCompleted;
        e.sceneName = p.previous;
        e.clientsCompleted = p.unloaded;
        // Peers still in unloading are listed as timed out, even when Finish was reached because
        // all loads were done.
        e.clientsTimedOut.assign(p.unloading.begin(), p.unloading.end());
        events.push_back(std::move(e));
    }
    SceneEvent e;
    e.type = SceneEventType::LoadEventCompleted;
    e.sceneName = p.scene;
    e.clientsCompleted = p.loaded;
    e.clientsTimedOut.assign(p.loading.begin(), p.loading.end());
    events.push_back(std::move(e));
    if (timedOut)
        log::Warn("Loading scene {}: {} clients did not finish in time", p.scene, p.loading.size());
    for (auto& ev : events) {
        try {
            OnSceneEvent.Invoke(ev);
        } catch (const std::exception& ex) {
            log::Error("Scene event handler failed: {}", ex.what());
        }
    }
}

void NetworkSceneManager::OnClientGone(std::uint64_t clientId) {
    if (!pending_)
        return;
    // Removed from both sets first, so Progress does not list the client as completed. The call is
    // there because this client may have been the last one awaited.
    pending_->loading.erase(clientId);
    pending_->unloading.erase(clientId);
    Progress(clientId, true);
}

void NetworkSceneManager::CheckTimeout(double now) {
    // The deadline was taken from unscaledTime, so now has to come from the same clock.
    if (pending_ && now >= pending_->deadline)
        Finish(true);
}

void NetworkSceneManager::OnServerLoad(const SceneLoadMessage& m) {
    engine::World& world = manager_.world();
    const std::string name(m.sceneName);
    if (!world.scenes().IsRegistered(name)) {
        log::Error("The server asked for scene {}, which is not registered here", name);
        return;
    }
    const std::uint64_t me = manager_.LocalClientId();
    const std::uint32_t sequence = m.sequence;
    const engine::Scene& active = world.scenes().activeScene();
    // The name is copied because the load below replaces the active scene.
    const std::string previous = active.isLoaded() ? active.name() : "";
    auto report = [&](SceneProgress progress) {
        // Tested at each report, since a handler run just before may have ended the connection.
        if (!manager_.IsConnectedClient() || !manager_.serverLink_)
            return;
        WireWriter body;
        EncodeBody(body, SceneEventMessage{sequence, progress});
        manager_.Queue(*manager_.serverLink_, Channel::ReliableOrdered, MessageKind::SceneEvent, body.view());
    };
    if (!previous.empty())
        Raise(SceneEventType::Unload, previous, me);
    Raise(SceneEventType::Load, name, me);
    // A handler may have stopped the manager, in which case the scene is left as it is.
    if (!manager_.IsListening())
        return;
    // Now, not at the end of the frame: what follows in this packet (spawns) belongs to the new scene.
    world.scenes().LoadSceneNow(name);
    // The new scene's objects have to be indexed before later spawn messages can bind to them.
    manager_.IndexSceneObjects();
    if (!previous.empty()) {
        Raise(SceneEventType::UnloadComplete, previous, me);
        // Unload is reported before load: the last load report closes the server's record, which
        // an unload report still needs.
        report(SceneProgress::UnloadComplete);
    }
    Raise(SceneEventType::LoadComplete, name, me);
    report(SceneProgress::LoadComplete);
}

}  // namespace net
