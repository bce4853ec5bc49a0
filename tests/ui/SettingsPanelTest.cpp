// The settings panel without a window: its choices are stored and hold on the next start, the frame cap
// takes effect at once, a cap outside the choices is refused, and volumes reach whoever listens.

#include "ui/GameWindow.h"
#include "ui/SettingsPanel.h"

#include <engine/LogCapture.h>
#include <engine/World.h>

#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <memory>

namespace {

// Each call builds a separate world on the given folder, so two calls with the same folder act as
// a restart. The virtual clock keeps real time out of the tests.
std::unique_ptr<engine::World> Start(const std::filesystem::path& dir) {
    engine::WorldOptions o;
    o.clock = std::make_shared<engine::VirtualClock>();
    o.dataDir = dir;
    return std::make_unique<engine::World>(std::move(o));
}

// The inner block destroys the first world before the second one opens the same folder, so the
// later checks can pass only on stored values, not on state left in memory.
TEST(SettingsPanel, ChoicesHoldAcrossARestart) {
    const auto dir = testing_support::FreshTempDir("settings-panel");
    {
        auto world = Start(dir);
        engine::World::Scope scope(*world);
        ui::SettingsPanel::SetFullscreen(*world, true);
        ui::SettingsPanel::SetVsync(*world, false);
        ui::SettingsPanel::SetFrameCap(*world, 120);
        EXPECT_EQ(world->application().targetFrameRate, 120);
        window::VolumeSettings heard;
        world->Local<ui::VolumeListener>().changed = [&](const window::VolumeSettings& v) { heard = v; };
        // The three volumes are master, music and effects. Effects goes in as 2.0 and must reach
        // the listener as 1.0, while 0.25 for music passes unchanged.
        ui::SettingsPanel::SetVolumes(*world, {0.5f, 0.25f, 2.0f});
        EXPECT_FLOAT_EQ(heard.music, 0.25f);
        EXPECT_FLOAT_EQ(heard.effects, 1.0f) << "volumes stay within 0..1";
    }
    auto world = Start(dir);
    const window::WindowSettings w = ui::SettingsPanel::Window(*world);
    EXPECT_TRUE(w.fullscreen);
    EXPECT_FALSE(w.vsync);
    EXPECT_EQ(w.frameCap, 120);
    const window::VolumeSettings v = ui::SettingsPanel::Volumes(*world);
    EXPECT_FLOAT_EQ(v.master, 0.5f);
    EXPECT_FLOAT_EQ(v.music, 0.25f);
}

// A refused cap must leave the setting alone: after 45 the stored value is still the default. Zero
// is a valid choice meaning no cap, which the engine expresses as a target frame rate of -1.
TEST(SettingsPanel, AFrameCapOutsideTheChoicesIsRefusedAndNoneUncaps) {
    const auto dir = testing_support::FreshTempDir("settings-cap");
    auto world = Start(dir);
    engine::World::Scope scope(*world);
    engine::log::Capture log;
    ui::SettingsPanel::SetFrameCap(*world, 45);
    EXPECT_TRUE(log.Contains("frame cap 45 refused"));
    EXPECT_EQ(ui::SettingsPanel::Window(*world).frameCap, window::kDefaultFrameCap);
    ui::SettingsPanel::SetFrameCap(*world, 0);
    EXPECT_EQ(world->application().targetFrameRate, -1);
}

// Writing straight to the prefs bypasses the panel's setters, so Load itself has to check the
// ranges. A bad value is replaced, not clamped: music at -3 becomes the default 1.0, where
// clamping would give 0.
TEST(SettingsPanel, StoredValuesOutOfRangeFallBackToTheDefaults) {
    const auto dir = testing_support::FreshTempDir("settings-range");
    auto world = Start(dir);
    world->prefs().SetInt("window.width", 5);
    world->prefs().SetInt("window.frameCap", 999);
    world->prefs().SetFloat("volume.music", -3);
    const window::WindowSettings w = window::WindowSettings::Load(world->prefs());
    EXPECT_EQ(w.width, window::WindowSettings::kDefaultWidth);
    EXPECT_EQ(w.frameCap, window::kDefaultFrameCap);
    EXPECT_FLOAT_EQ(window::VolumeSettings::Load(world->prefs()).music, 1.0f);
}

// The return value says whether Escape was used up. The first call closes the panel and returns
// true; the second finds nothing open and returns false, leaving the key to others.
TEST(SettingsPanel, EscapeClosesTheOpenPanelFirstAndOtherwiseGoesOn) {
    const auto dir = testing_support::FreshTempDir("settings-escape");
    auto world = Start(dir);
    engine::World::Scope scope(*world);
    ui::SettingsPanel::Current().panel.Show();
    EXPECT_TRUE(ui::HandleEscape(*world));
    EXPECT_FALSE(ui::SettingsPanel::Current().panel.shown);
    EXPECT_FALSE(ui::HandleEscape(*world)) << "nothing open: the input layer has it";
}

}  // namespace
