// Under a virtual display, a headset player's window draws the world panel's picture on its quad in the
// room: each button shows where its collider stands, all rows in view of a head looking ahead, and the
// picture follows the panel's state.

#include "ui/CanvasActions.h"
#include "ui/GameWindow.h"
#include "ui/MatchScreen.h"
#include "ui/WorldPanel.h"

#include <engine/Transform.h>
#include <engine/World.h>
#include <render/Camera.h>
#include <render/gpu/Mat4.h>
#include <window/Window.h>
#include <xr/PanelButton.h>
#include <xr/SimulatedRuntime.h>
#include <xr/XrSystem.h>

#include <gtest/gtest.h>

#include "support/GameHarness.h"
#include "support/XvfbDisplay.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using testing_support::GameHarness;
using Pixel = std::array<int, 3>;

constexpr int kSameColour = 6;  // of 255 per channel: filtering and blending round

struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom

    // The colour where a world point shows through the camera.
    Pixel At(const render::Camera& camera, engine::Vector3 world) const {
        const engine::Transform& eye = camera.transform();
        const render::Mat4 viewProjection =
            render::Mat4::Perspective(camera.fieldOfView, static_cast<float>(width) / height,
                                      camera.nearClipPlane, camera.farClipPlane) *
            render::Mat4::View(eye.position(), eye.rotation());
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = viewProjection.at(r, 0) * world.x + viewProjection.at(r, 1) * world.y +
                      viewProjection.at(r, 2) * world.z + viewProjection.at(r, 3);
        const int x = static_cast<int>((clip[0] / clip[3] * 0.5f + 0.5f) * width);
        const int y = static_cast<int>((0.5f - clip[1] / clip[3] * 0.5f) * height);
        if (x < 0 || y < 0 || x >= width || y >= height)
            return {-1, -1, -1};
        const std::uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
        return {p[0], p[1], p[2]};
    }
};

bool Same(Pixel a, Pixel b) {
    for (int i = 0; i < 3; ++i) {
        if (std::abs(a[i] - b[i]) > kSameColour)
            return false;
    }
    return true;
}

::testing::AssertionResult Differ(Pixel a, Pixel b) {
    if (!Same(a, b))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "both " << a[0] << "," << a[1] << "," << a[2];
}

TEST(WorldPanelPicture, TheWindowDrawsThePanelsButtonsOnItsQuadWhereTheirCollidersStand) {
    testing_support::XvfbDisplay display;
    ASSERT_FALSE(display.display().empty()) << display.stderr();
    GameHarness h;
    auto& host = h.Start("host", "Host",
                         {{"useTestServer", "true"},
                          {"mode", "NORMAL"},
                          {"playersPerMatch", "ONE_PLAYER"},
                          {"useAgents", "false"},
                          {"inputDeviceType", "XR"}});
    engine::World& world = *host.world;
    auto runtime = std::make_unique<xr::SimulatedRuntime>();
    window::Window* win = nullptr;
    {
        engine::World::Scope scope(world);
        xr::XrSystem::Install(world, std::move(runtime));
        win = &window::Window::Open(world, window::WindowSettings::Load(world.prefs()));
        ui::AttachGameWindow(world, *win);
    }
    ui::WorldPanel* panel = nullptr;
    ASSERT_TRUE(h.Until(
        [&] {
            engine::World::Scope scope(world);
            for (ui::WorldPanel* p : world.FindObjectsOfType<ui::WorldPanel>())
                panel = p->live() ? p : panel;
            return panel != nullptr;
        },
        30));
    h.Frame();
    h.Frame();

    auto shoot = [&] {
        Shot shot;
        win->RequestCapture([&](int w, int hgt, std::vector<std::uint8_t> rgba) {
            shot = {w, hgt, std::move(rgba)};
        });
        h.Frame();
        return shot;
    };
    // Left of each button's label, on the button's face in the room.
    auto face = [&](const xr::PanelButton& b) {
        return b.transform().TransformPoint({-ui::WorldPanel::kButtonSize.x * 0.4f, 0, 0});
    };
    engine::World::Scope scope(world);
    render::Camera* camera = ui::ViewCamera(world);
    ASSERT_NE(camera, nullptr);

    // Playing: the settings button shows in the top row, nothing where continue would stand.
    const Shot playing = shoot();
    ASSERT_GT(playing.width, 0);
    const Pixel settings = playing.At(*camera, face(*panel->settingsButton));
    const Pixel empty = playing.At(*camera, face(*panel->continueButton));
    ASSERT_NE(settings[0], -1) << "the panel is in view";
    ASSERT_NE(empty[0], -1);
    ASSERT_NE(playing.At(*camera, face(*panel->exitButton))[0], -1) << "its lowest row too";
    EXPECT_TRUE(Differ(empty,
                       {
                           static_cast<int>(camera->backgroundColor.r * 255 + 0.5f),
                           static_cast<int>(camera->backgroundColor.g * 255 + 0.5f),
                           static_cast<int>(camera->backgroundColor.b * 255 + 0.5f),
                       }))
        << "the quad covers the middle row";
    EXPECT_TRUE(Differ(settings, empty)) << "a button is drawn where the settings collider stands";

    // Paused: the picture is drawn again, settings gone from the top row, continue in the middle one.
    ui::LocalCanvas(world)->OpenPauseMenu();
    h.Frame();
    const Shot paused = shoot();
    EXPECT_TRUE(Same(paused.At(*camera, face(*panel->settingsButton)), empty));
    EXPECT_TRUE(Same(paused.At(*camera, face(*panel->continueButton)), settings));
    EXPECT_TRUE(Same(paused.At(*camera, face(*panel->exitButton)), settings));
}

}  // namespace
