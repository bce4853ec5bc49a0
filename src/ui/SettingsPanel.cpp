/*
 * Applies and stores the display and volume settings. The display setters go through Change, which
 * works on the live window or, when there is none, on the stored settings, and saves to the
 * preferences either way. Volumes bypass the window: they are saved first and then passed to the
 * listener.
 */
#include "ui/SettingsPanel.h"

#include <engine/Log.h>
#include <window/Window.h>

#include <algorithm>
#include <iterator>

namespace ui {
namespace {

// Without a window, a change is written straight into the stored settings.
template <class F>
void Change(engine::World& world, F&& apply) {
    if (window::Window* w = window::Window::Of(world)) {
        apply(*w);
        // Saves what the window reports after the change, not the requested value.
        w->settings().Save(world.prefs());
        return;
    }
    window::WindowSettings s = window::WindowSettings::Load(world.prefs());
    // Offers the window's setter names, so the same generic lambda compiles against either target.
    struct Stored {
        window::WindowSettings& s;
        void SetFullscreen(bool on) { s.fullscreen = on; }
        void SetVsync(bool on) { s.vsync = on; }
        void SetFrameCap(int cap) { s.frameCap = cap; }
    } stored{s};
    apply(stored);
    s.Save(world.prefs());
    // A cap of 60 is passed on as 60, while 0, meaning none, becomes -1.
    if (s.frameCap > 0)
        world.application().targetFrameRate = s.frameCap;
    else
        world.application().targetFrameRate = -1;
}

}  // namespace

void SettingsPanel::SetFullscreen(engine::World& world, bool on) {
    Change(world, [on](auto& w) { w.SetFullscreen(on); });
}

void SettingsPanel::SetVsync(engine::World& world, bool on) {
    Change(world, [on](auto& w) { w.SetVsync(on); });
}

void SettingsPanel::SetFrameCap(engine::World& world, int framesPerSecond) {
    // Checked before Change, so a refused value alters neither the window nor the preferences.
    if (std::find(std::begin(window::kFrameCaps), std::end(window::kFrameCaps), framesPerSecond) ==
        std::end(window::kFrameCaps)) {
        engine::log::Error("frame cap {} refused: choose 30, 60, 120 or none", framesPerSecond);
        return;
    }
    Change(world, [framesPerSecond](auto& w) { w.SetFrameCap(framesPerSecond); });
}

void SettingsPanel::SetVolumes(engine::World& world, window::VolumeSettings volumes) {
    volumes.Save(world.prefs());
    // The listener receives the values as read back from the preferences; an unset listener is
    // skipped.
    if (auto& listener = world.Local<VolumeListener>(); listener.changed)
        listener.changed(window::VolumeSettings::Load(world.prefs()));
}

window::WindowSettings SettingsPanel::Window(engine::World& world) {
    if (window::Window* w = window::Window::Of(world))
        return w->settings();
    return window::WindowSettings::Load(world.prefs());
}

window::VolumeSettings SettingsPanel::Volumes(engine::World& world) {
    return window::VolumeSettings::Load(world.prefs());
}

}  // namespace ui
