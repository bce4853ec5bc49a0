#pragma once
// The fade of the view to black and back around scene changes. Until the fade canvas exists this only
// records the requested state and completes on the next frame, so the flows that await it keep their order.

#include <engine/Scheduler.h>
#include <engine/Task.h>
#include <engine/World.h>

class SceneFader {
  public:
    struct State {
        bool faded = false;  // true: black
    };
    static State& Current() { return engine::World::Current().Local<State>(); }

    // Awaitable: completes once the fade has run.
    static engine::Task<> Fade(bool faded) {
        Fader(faded);
        co_await engine::NextFrame();
    }
    // The same without waiting.
    static void Fader(bool faded) { Current().faded = faded; }
};
