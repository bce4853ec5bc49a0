// A headset that loses focus opens the local player's pause menu; a flat screen's only logs.

#include "core/SetupUI.h"
#include "ui/CanvasActions.h"
#include "ui/MatchScreen.h"

#include <gtest/gtest.h>

#include "support/GameHarness.h"

namespace {

using testing_support::GameHarness;
using Device = Korvel::GameManager::InputDeviceType;

TEST(HeadsetFocus, LosingFocusOnAHeadsetOpensThePauseMenuAndOnADesktopDoesNot) {
    for (Device device : {Device::XR, Device::Desktop}) {
        SCOPED_TRACE(device == Device::XR ? "headset" : "desktop");
        GameHarness h;
        auto& host = h.Start("host", "Host");
        CanvasActions* canvas = nullptr;
        ASSERT_TRUE(h.Until([&] {
            engine::World::Scope scope(*host.world);
            canvas = ui::LocalCanvas(*host.world);
            return canvas != nullptr;
        }));
        engine::World::Scope scope(*host.world);
        host.setup->inputDeviceType = device;
        host.world->application().focusChanged.Invoke(false);
        // The device type picks the avatar, and with it the canvas.
        canvas = ui::LocalCanvas(*host.world);
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->PauseMenu.shown, device == Device::XR);
    }
}

}  // namespace
