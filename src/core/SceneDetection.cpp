#include "core/SceneDetection.h"

#include "core/SetupUI.h"

#include <engine/World.h>

SceneDetection* SceneDetection::SharedInstance() {
    return engine::World::Current().Shared<SceneDetection>();
}

void SceneDetection::Awake() {
    world().SetShared(this);
}

void SceneDetection::OnDestroy() {
    world().ClearShared(this);
}

void SceneDetection::Shutdown(Korvel::GameManager::Mode mode) {
    SetupUI::Singleton()->network().Shutdown(false);
    Shutdown(kShutdownPoll, mode);
}

void SceneDetection::Shutdown(float wait, Korvel::GameManager::Mode mode) {
    StartRoutine(ShutdownRoutine(wait, mode));
}

engine::Task<> SceneDetection::ShutdownRoutine(float wait, Korvel::GameManager::Mode mode) {
    co_await engine::Wait(wait);
    SetupUI* setup = SetupUI::Singleton();
    if (setup->network().ShutdownInProgress()) {
        Shutdown(wait, mode);
        co_return;
    }
    setup->StartClient(mode);
}
