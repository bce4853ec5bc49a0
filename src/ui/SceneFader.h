#pragma once
// The fade of the view to black and back around scene changes: a black overlay above everything, UI
// included, animated towards the bool "fade" (true: black). On flat screens the full-screen canvas fader
// carries it; on a headset the camera fader under the XR camera does, while the player root shows it.
// It takes the level manager's fade requests (FadeClientRpc), the start-up code's (SceneFade) and the
// local XR player's camera-fader visibility. A new scene starts clear.

#include <engine/Scheduler.h>
#include <engine/Task.h>
#include <engine/World.h>

class SceneFader {
  public:
    // Seconds a caller of Fade waits, so that it can change scenes once the screen is black.
    static constexpr float kFadeSeconds = 2.0f;
    // Seconds the overlay takes from clear to black or back.
    static constexpr float kOverlaySeconds = 1.0f;

    struct State {
        bool faded = false;            // the canvas fader's "fade"
        bool cameraFaded = false;      // the XR camera fader's "fade"
        bool cameraFaderShown = true;  // the XR camera fader's object is active
        float shownAlpha = 0;          // the overlay as drawn, moving towards the fade in effect
    };
    static State& Current() { return engine::World::Current().Local<State>(); }

    // Awaitable: sets the fade and completes kFadeSeconds later, fader or not.
    static engine::Task<> Fade(bool faded);
    // The same without waiting. A hidden camera fader ignores it.
    static void Fader(bool faded);
    // The fade the overlay moves towards on this device.
    static bool Target();
    // Moves the drawn overlay towards the target by dt seconds of real time.
    static void Animate(float dt);

    // Hooks the World's fade requests to the fader; once per World, before its scenes run.
    static void Install(engine::World& world);
};
