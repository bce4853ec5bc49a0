/*
 * Keeps one environment per World in a world-local record: Awake claims an empty record or
 * destroys the newcomer, and OnDestroy frees it.
 */
#include "ui/Environment.h"

#include <engine/GameObject.h>
#include <engine/World.h>

namespace {

struct Recorded {
    Environment* environment = nullptr;
};

}  // namespace

Environment* Environment::environment() {
    engine::World* w = engine::World::TryCurrent();
    return w ? w->Local<Recorded>().environment : nullptr;
}

void Environment::Awake() {
    Recorded& r = world().Local<Recorded>();
    if (!r.environment) {
        r.environment = this;
        world().DontDestroyOnLoad(gameObject());
    } else if (r.environment != this) {
        world().Destroy(gameObject());
    }
}

void Environment::OnDestroy() {
    Recorded& r = world().Local<Recorded>();
    // A discarded copy passes here too and must not clear the survivor's record.
    if (r.environment == this)
        r.environment = nullptr;
}
