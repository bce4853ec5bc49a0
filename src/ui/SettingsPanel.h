#pragma once
// The settings panel of the pause menu and the main menu: fullscreen, vsync, the frame cap and the three
// volumes. The panel's state and operations work in every role; with a window they apply to it at once,
// and every change is stored in the player's preferences, so it holds on the next start.

#include "ui/Widgets.h"

#include <window/WindowSettings.h>

#include <engine/World.h>

#include <functional>

namespace ui {

struct SettingsPanel {
    Panel panel;

    // The panel of the current World.
    static SettingsPanel& Current() { return engine::World::Current().Local<SettingsPanel>(); }

    static void SetFullscreen(engine::World& world, bool on);
    static void SetVsync(engine::World& world, bool on);
    // One of window::kFrameCaps (0: none); anything else is refused with a log line.
    static void SetFrameCap(engine::World& world, int framesPerSecond);
    static void SetVolumes(engine::World& world, window::VolumeSettings volumes);

    // What is in effect: the window's when there is one, else the stored preferences.
    static window::WindowSettings Window(engine::World& world);
    static window::VolumeSettings Volumes(engine::World& world);
};

// Called by the Volumes setter so that sound follows at once; the audio side sets it.
struct VolumeListener {
    std::function<void(const window::VolumeSettings&)> changed;
};

}  // namespace ui
