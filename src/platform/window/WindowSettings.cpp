/*
 * Stores window settings and volumes in engine::Prefs and reads them back under the same keys.
 * Loading checks sizes, positions, the frame cap and volumes, so an edited or damaged entry gives
 * a default, not an error. Window values are saved as they are and judged on loading, while
 * volumes are also clamped on saving.
 */
#include <window/WindowSettings.h>

#include <engine/Prefs.h>

#include <algorithm>
#include <iterator>

namespace window {
namespace {

constexpr const char* kWidth = "window.width";
constexpr const char* kHeight = "window.height";
constexpr const char* kX = "window.x";
constexpr const char* kY = "window.y";
constexpr const char* kFullscreen = "window.fullscreen";
constexpr const char* kVsync = "window.vsync";
constexpr const char* kFrameCap = "window.frameCap";
constexpr const char* kMaster = "volume.master";
constexpr const char* kMusic = "volume.music";
constexpr const char* kEffects = "volume.effects";
// Larger than any screen: a stored size above it was not made by resizing.
constexpr int kMaximumSide = 16384;

// Falls back to full volume instead of clamping: 1.5 and -0.2 both give 1. NaN fails both
// comparisons and gives 1 as well.
float Unit(const engine::Prefs& prefs, const char* key) {
    const float v = prefs.GetFloat(key, 1.0f);
    return v >= 0 && v <= 1 ? v : 1.0f;
}

}  // namespace

WindowSettings WindowSettings::Load(const engine::Prefs& prefs) {
    WindowSettings s;
    const int w = prefs.GetInt(kWidth, s.width), h = prefs.GetInt(kHeight, s.height);
    // Width and height stand or fall together: a stored 1920 by 100 gives 1280 by 720.
    if (w >= kMinimumSide && w <= kMaximumSide && h >= kMinimumSide && h <= kMaximumSide) {
        s.width = w;
        s.height = h;
    }
    s.x = prefs.GetInt(kX, kUnsetPosition);
    s.y = prefs.GetInt(kY, kUnsetPosition);
    // One bad coordinate discards both, so x -5 with y 200 centres the window.
    if (s.x < 0 || s.y < 0 || s.x > kMaximumSide || s.y > kMaximumSide)
        s.x = s.y = kUnsetPosition;
    s.fullscreen = prefs.GetInt(kFullscreen, 0) != 0;
    s.vsync = prefs.GetInt(kVsync, 1) != 0;
    const int cap = prefs.GetInt(kFrameCap, kDefaultFrameCap);
    s.frameCap = std::find(std::begin(kFrameCaps), std::end(kFrameCaps), cap) != std::end(kFrameCaps)
                     ? cap
                     : kDefaultFrameCap;
    return s;
}

// The title and hidden are not stored; they keep their defaults on loading.
void WindowSettings::Save(engine::Prefs& prefs) const {
    prefs.SetInt(kWidth, width);
    prefs.SetInt(kHeight, height);
    prefs.SetInt(kX, x);
    prefs.SetInt(kY, y);
    prefs.SetInt(kFullscreen, fullscreen ? 1 : 0);
    prefs.SetInt(kVsync, vsync ? 1 : 0);
    prefs.SetInt(kFrameCap, frameCap);
}

VolumeSettings VolumeSettings::Load(const engine::Prefs& prefs) {
    // The order must match the members: master, music, effects.
    return {Unit(prefs, kMaster), Unit(prefs, kMusic), Unit(prefs, kEffects)};
}

void VolumeSettings::Save(engine::Prefs& prefs) const {
    prefs.SetFloat(kMaster, std::clamp(master, 0.0f, 1.0f));
    prefs.SetFloat(kMusic, std::clamp(music, 0.0f, 1.0f));
    prefs.SetFloat(kEffects, std::clamp(effects, 0.0f, 1.0f));
}

}  // namespace window
