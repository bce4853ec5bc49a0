#pragma once
// How the window opens, and the player's choices it remembers across runs (engine::Prefs): size,
// position and fullscreen, vsync and the frame cap, and the three volumes the audio layer reads.

#include <string>

namespace engine {
class Prefs;
}

namespace window {

// The frame caps a player can choose; 0 is none.
constexpr int kFrameCaps[] = {30, 60, 120, 0};
constexpr int kDefaultFrameCap = 60;

struct WindowSettings {
    static constexpr int kUnsetPosition = -1;  // centred
    static constexpr int kDefaultWidth = 1280;
    static constexpr int kDefaultHeight = 720;
    static constexpr int kMinimumSide = 320;

    std::string title = "puzzler";
    int width = kDefaultWidth;
    int height = kDefaultHeight;
    int x = kUnsetPosition;
    int y = kUnsetPosition;
    bool fullscreen = false;
    bool vsync = true;
    int frameCap = kDefaultFrameCap;  // one of kFrameCaps
    bool hidden = false;              // tests: a window that never shows

    // Out-of-range values stored by hand fall back to the defaults.
    static WindowSettings Load(const engine::Prefs& prefs);
    void Save(engine::Prefs& prefs) const;
};

// The player's volumes, 0..1 each; the audio layer multiplies a sound's own volume by master and by
// music or effects.
struct VolumeSettings {
    float master = 1;
    float music = 1;
    float effects = 1;

    static VolumeSettings Load(const engine::Prefs& prefs);
    void Save(engine::Prefs& prefs) const;
};

}  // namespace window
