#pragma once
// The request to open the local player's pause menu that start-up code makes without knowing the
// screen (a headset that loses focus): the UI sets the hook; without it nothing opens.

#include <engine/World.h>

#include <functional>

struct PauseRequest {
    std::function<void()> open;

    static void Request(engine::World& world) {
        if (auto& f = world.Local<PauseRequest>().open)
            f();
    }
};
