#pragma once
// Reacts to the loading of the player's own scenes and performs the switch from the local host to a
// client connection: stop the host, wait until it has stopped, then connect.

#include "core/GameManager.h"

#include <engine/Component.h>

class SceneDetection : public engine::Component {
  public:
    static constexpr float kShutdownPoll = 0.5f;  // seconds between checks that the host has stopped

    // The newest instance.
    static SceneDetection* SharedInstance();

    // Stops the networking layer (pending messages are sent), then connects as a client in `mode` once
    // the stop has completed.
    void Shutdown(Korvel::GameManager::Mode mode);
    void Shutdown(float wait, Korvel::GameManager::Mode mode);

    void Awake() override;
    void OnDestroy() override;

  private:
    engine::Task<> ShutdownRoutine(float wait, Korvel::GameManager::Mode mode);
};
