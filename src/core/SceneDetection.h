#pragma once
// Does the work that must follow the loading of the player's own scenes: starts the menu host when the
// "Menu" scene is loaded, seats the local player when a local game scene is loaded, and performs the switch
// from the local host to a client connection (stop the host, wait until it has stopped, then connect).

#include "core/GameManager.h"

#include <engine/Event.h>
#include <net/NetworkComponent.h>

class SceneDetection : public net::NetworkComponent {
  public:
    static constexpr float kShutdownPoll = 0.5f;  // seconds between checks that the host has stopped

    // The newest instance.
    static SceneDetection* SharedInstance();

    // Stops the networking layer (pending messages are sent), then connects as a client in `mode` once
    // the stop has completed.
    void Shutdown(Korvel::GameManager::Mode mode);
    void Shutdown(float wait, Korvel::GameManager::Mode mode);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    engine::Task<> ShutdownRoutine(float wait, Korvel::GameManager::Mode mode);
    void OnSceneLoaded(const std::string& scene);

    engine::Subscription loaded_;
    engine::Subscription unloaded_;
};

// Logs the networked scene events while enabled and spawned.
class SceneEventDetection : public net::NetworkComponent {
  public:
    void OnEnable() override;
    void OnDisable() override;
    void OnNetworkSpawn() override;
    void OnNetworkDespawn() override;

  private:
    void Subscribe();
    engine::Subscription events_;
};

// Stops the networking layer whenever a scene loads in a process that carries it.
class ConnectionDetection : public net::NetworkComponent {
  public:
    void Start() override;

  private:
    engine::Subscription loaded_;
};
