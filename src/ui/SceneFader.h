#pragma once
// The fade of the view to black and back around scene changes. Until the fade canvas exists this only
// records the requested state and completes on the next frame, so the flows that await it keep their order.

#include <engine/Scheduler.h>
#include <engine/Task.h>
#include <engine/World.h>

#include <algorithm>

class SceneFader {
  public:
    // Seconds the overlay takes from clear to black or back.
    static constexpr float kOverlaySeconds = 1.0f;

    struct State {
        bool faded = false;    // true: black
        float shownAlpha = 0;  // the overlay as drawn, moving towards faded
    };
    static State& Current() { return engine::World::Current().Local<State>(); }

    // Awaitable: completes once the fade has run.
    static engine::Task<> Fade(bool faded) {
        Fader(faded);
        co_await engine::NextFrame();
    }
    // The same without waiting.
    static void Fader(bool faded) { Current().faded = faded; }
    // Moves the drawn overlay towards the requested state by dt seconds of real time.
    static void Animate(float dt) {
        State& s = Current();
        const float step = dt / kOverlaySeconds;
        s.shownAlpha = s.faded ? std::min(1.0f, s.shownAlpha + step) : std::max(0.0f, s.shownAlpha - step);
    }
};
