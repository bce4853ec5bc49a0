/*
 * Ties the networking layer to scene changes. While SceneDetection is enabled, a loaded scene
 * either brings up the menu host or runs the hook of the role registered under the scene's name.
 * Switching to a client shuts the layer down first, then polls in a coroutine that starts itself
 * anew until the stop is complete and the client can start. Two smaller components log networked
 * scene events and stop the layer after a scene load.
 */
#include "core/SceneDetection.h"
#include "core/SceneFade.h"

#include "core/SceneRoles.h"
#include "core/SetupUI.h"

#include <engine/Log.h>
#include <engine/World.h>
#include <net/NetworkError.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>
#include <net/NetworkSceneManager.h>

SceneDetection* SceneDetection::SharedInstance() {
    return engine::World::Current().Shared<SceneDetection>();
}

void SceneDetection::Awake() {
    world().SetShared(this);
}

void SceneDetection::OnDestroy() {
    world().ClearShared(this);
}

void SceneDetection::OnEnable() {
    loaded_ = world().scenes().sceneLoaded.Subscribe([this](engine::Scene& s) { OnSceneLoaded(s.name()); });
    unloaded_ = world().scenes().sceneUnloaded.Subscribe(
        [](engine::Scene& s) { engine::log::Info("OnSceneUnloaded {}", s.name()); });
}

void SceneDetection::OnDisable() {
    loaded_.Reset();
    unloaded_.Reset();
}

// Does nothing until a SetupUI exists. "Menu" is handled here and is not looked up among the
// roles; another scene acts only if it has a role whose loaded hook is set.
void SceneDetection::OnSceneLoaded(const std::string& scene) {
    SetupUI* setup = SetupUI::Singleton();
    if (!setup)
        return;
    auto& app = world().application();
    if (scene == "Menu") {
        if (setup->cursorLock)
            app.cursor.lockState = engine::CursorLockMode::Locked;
        SceneFade::Request(world(), false);
        app.cursor.visible = true;
        // The menu's host may be running already (the role's start) or still closing (a dropped connection,
        // whose WaitForHost restarts it): start it only when the layer is idle.
        if (!setup->network().IsListening() && !setup->network().ShutdownInProgress()) {
            setup->StartHost(false, SceneToLoad::Menu);
        }
        // The main menu of the local player's canvas is enabled here once the canvas exists.
    } else if (const SceneRole* role = SceneRoles::Of(world()).Find(scene); role && role->loaded) {
        role->loaded();  // a local game scene seats the local player
    }
}

void SceneDetection::Shutdown(Korvel::GameManager::Mode mode) {
    SetupUI::Singleton()->network().Shutdown(false);
    Shutdown(kShutdownPoll, mode);
}

void SceneDetection::Shutdown(float wait, Korvel::GameManager::Mode mode) {
    StartRoutine(ShutdownRoutine(wait, mode));
}

// Waits before the first check as well as between checks: with a wait of 0.5, a stop that takes
// 1.2 seconds is noticed at about 1.5. Each unfinished check hands over to a new routine with the
// same wait and mode, then ends.
engine::Task<> SceneDetection::ShutdownRoutine(float wait, Korvel::GameManager::Mode mode) {
    co_await engine::Wait(wait);
    SetupUI* setup = SetupUI::Singleton();
    if (setup->network().ShutdownInProgress()) {
        Shutdown(wait, mode);
        co_return;
    }
    setup->StartClient(mode);
}

void SceneEventDetection::OnEnable() {
    Subscribe();
}
void SceneEventDetection::OnDisable() {
    events_.Reset();
}

void SceneEventDetection::OnNetworkSpawn() {
    engine::log::Info("spawn scene: {}", world().scenes().activeScene().name());
    Subscribe();
}

void SceneEventDetection::OnNetworkDespawn() {
    engine::log::Info("despawn scene: {}", world().scenes().activeScene().name());
    events_.Reset();
}

// Called on enabling and again on spawning; both store into the same events_, so one subscription
// is held. Without a network manager events_ is left as it was.
void SceneEventDetection::Subscribe() {
    auto* manager = net::NetworkManager::Of(world());
    if (!manager)
        return;
    events_ = manager->SceneManager().OnSceneEvent.Subscribe([](const net::SceneEvent& e) {
        engine::log::Info("SceneEventDetection");
        if (e.type == net::SceneEventType::UnloadComplete)
            engine::log::Info("{} has been unloaded", e.sceneName);
        if (e.type == net::SceneEventType::LoadComplete)
            engine::log::Info("{} has been loaded", e.sceneName);
    });
}

void ConnectionDetection::Start() {
    loaded_ = world().scenes().sceneLoaded.Subscribe([this](engine::Scene&) {
        engine::log::Info("Is ConnectionDection needed?");
        auto* manager = net::NetworkManager::Of(world());
        if (!manager)
            return;
        // The id is read before the shutdown so that the log names the client as it was while the
        // layer still ran.
        const std::uint64_t id = manager->LocalClientId();
        manager->Shutdown(false);
        engine::log::Info("Client {} has stopped", id);
    });
}
