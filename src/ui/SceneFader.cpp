#include "ui/SceneFader.h"

#include "core/SceneFade.h"
#include "core/SetupUI.h"
#include "player/Puzzlers.h"
#include "server/LevelManager.h"

#include <engine/Event.h>
#include <net/NetworkManager.h>
#include <net/NetworkObject.h>

#include <algorithm>

namespace {

bool OnHeadset() {
    SetupUI* setup = SetupUI::Singleton();
    return setup && setup->inputDeviceType == Korvel::GameManager::InputDeviceType::XR;
}

// Follows the objects whose events feed the fader: the scene's level manager and the local player's root,
// both of which come and go with scenes and spawns.
class SceneFaderHooks final : public engine::WorldService {
  public:
    explicit SceneFaderHooks(engine::World& world) : world_(world) {
        loaded_ = world.scenes().sceneLoaded.Subscribe([this](engine::Scene&) {
            // Objects of the last scene are gone: look for their successors afresh.
            levels_ = nullptr;
            root_ = nullptr;
            // A new scene starts clear.
            SceneFader::State& s = SceneFader::Current();
            s.faded = s.cameraFaded = false;
            s.shownAlpha = 0;
        });
    }
    void LateUpdate() override {
        engine::World::Scope scope(world_);
        LevelManager* levels = LevelManager::SharedInstance();
        if (levels != levels_) {
            levels_ = levels;
            fadeRequests_ = levels ? levels->fadeRequested.Subscribe([](bool f) { SceneFader::Fader(f); })
                                   : engine::Subscription{};
        }
        Puzzlers* root = nullptr;
        if (auto* manager = net::NetworkManager::Of(world_)) {
            if (net::NetworkObject* local = manager->LocalPlayerObject())
                root = local->gameObject().GetComponent<Puzzlers>();
        }
        if (root != root_) {
            root_ = root;
            cameraShown_ = root ? root->cameraFaderShown.Subscribe(
                                      [](bool shown) { SceneFader::Current().cameraFaderShown = shown; })
                                : engine::Subscription{};
        }
    }

  private:
    engine::World& world_;
    engine::Subscription loaded_, fadeRequests_, cameraShown_;
    LevelManager* levels_ = nullptr;
    Puzzlers* root_ = nullptr;
};

}  // namespace

engine::Task<> SceneFader::Fade(bool faded) {
    Fader(faded);
    // Real time: a fade runs the same while the game is paused.
    co_await engine::WaitRealtime(kFadeSeconds);
}

void SceneFader::Fader(bool faded) {
    State& s = Current();
    if (OnHeadset()) {
        if (s.cameraFaderShown)
            s.cameraFaded = faded;
        return;
    }
    s.faded = faded;
}

bool SceneFader::Target() {
    const State& s = Current();
    return OnHeadset() ? s.cameraFaderShown && s.cameraFaded : s.faded;
}

void SceneFader::Animate(float dt) {
    State& s = Current();
    const float step = dt / kOverlaySeconds;
    s.shownAlpha = Target() ? std::min(1.0f, s.shownAlpha + step) : std::max(0.0f, s.shownAlpha - step);
}

void SceneFader::Install(engine::World& world) {
    world.AddService(std::make_unique<SceneFaderHooks>(world));
    world.Local<SceneFade>().fader = [](bool faded) { SceneFader::Fader(faded); };
}
