#pragma once
// The request for a fade of the view that start-up code makes without knowing the screen: the UI's
// scene fader sets the hook; without it (servers, tests of start-up alone) nothing happens.

#include <engine/World.h>

#include <functional>

struct SceneFade {
    std::function<void(bool faded)> fader;

    static void Request(engine::World& world, bool faded) {
        if (auto& f = world.Local<SceneFade>().fader)
            f(faded);
    }
};
