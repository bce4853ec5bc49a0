#pragma once
// A live set of the game's actions over an input system fed from SDL's own event queue (the dummy video
// driver, no window), with every callback written down as "action phase value control".

#include <input/InputSystem.h>
#include <input/PuzzlerControls.h>

#include <SDL2/SDL.h>
#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace input_test {

// Pushed among the events: the end of a frame, where the pump calls Update.
constexpr Uint32 kFrameEvent = SDL_USEREVENT;
constexpr int kScreenWidth = 800, kScreenHeight = 600;

inline std::string Number(float f) {
    return fmt::format("{:.4g}", f + 0.0f == 0 ? 0.0f : f);
}

inline std::string Describe(const input::CallbackContext& c) {
    std::string value;
    const auto& v = c.value();
    if (v.Dimensions() == 1)
        value = Number(v.v[0]);
    else if (v.Dimensions() == 2)
        value = "(" + Number(v.v[0]) + "," + Number(v.v[1]) + ")";
    else
        value = "(" + Number(v.v[0]) + "," + Number(v.v[1]) + "," + Number(v.v[2]) + ")";
    std::string line = c.action().name() + " " + std::string(input::ToString(c.phase())) + " " + value;
    if (c.control())
        line += " " + c.control()->Path();
    return line;
}

inline SDL_Event Key(SDL_Scancode sc, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = sc;
    return e;
}
inline SDL_Event MouseMotion(int x, int y, int dx, int dy, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x, e.motion.y = y, e.motion.xrel = dx, e.motion.yrel = dy;
    return e;
}
inline SDL_Event MouseButton(Uint8 button, bool down, Uint32 which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = which;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    return e;
}
inline SDL_Event Wheel(float x, float y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.which = which;
    e.wheel.preciseX = x, e.wheel.preciseY = y;
    e.wheel.x = int(x), e.wheel.y = int(y);
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    return e;
}
inline SDL_Event Finger(Uint32 type, float x, float y, float dx = 0, float dy = 0, SDL_FingerID finger = 1,
                        SDL_TouchID touch = 7) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = touch;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x, e.tfinger.y = y, e.tfinger.dx = dx, e.tfinger.dy = dy;
    e.tfinger.pressure = 1;
    return e;
}
inline SDL_Event Window(Uint8 event) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    return e;
}
inline SDL_Event Frame() {
    SDL_Event e{};
    e.type = kFrameEvent;
    return e;
}

// Feeds whatever SDL's queue holds; a frame marker ends a frame.
inline void Pump(input::InputSystem& system) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == kFrameEvent)
            system.Update();
        else
            system.Feed(e);
    }
}

struct Rig {
    input::InputSystem system;
    input::PuzzlerControls controls{system};
    std::vector<std::string> log;
    std::vector<engine::Subscription> subscriptions;

    // Writes down the callbacks of the named actions (every action when none is named).
    explicit Rig(std::set<std::string> watch = {}) {
        system.SetScreenSize(kScreenWidth, kScreenHeight);
        Watch(controls, watch);
        controls.Enable();
    }
    void Watch(input::PuzzlerControls& c, const std::set<std::string>& watch, std::string prefix = "") {
        for (auto& a : c.actions()) {
            if (!watch.empty() && !watch.count(a->name()))
                continue;
            for (auto phase : {input::Phase::Started, input::Phase::Performed, input::Phase::Canceled})
                subscriptions.push_back(
                    a->Subscribe(phase, [this, prefix](const input::CallbackContext& ctx) {
                        log.push_back(prefix + Describe(ctx));
                    }));
        }
    }
    // Pushes the events through SDL's queue and feeds them; returns what was written down meanwhile.
    std::vector<std::string> Run(const std::vector<SDL_Event>& events) {
        log.clear();
        // What the devices have to say comes first (virtual controllers report in the pump).
        SDL_PumpEvents();
        for (auto e : events)
            SDL_PushEvent(&e);
        Pump(system);
        return log;
    }
};

}  // namespace input_test
