/*
 * Sets the close button and speed slider from the active scene on each enable. Scenes other than
 * Menu, Server and Host leave both unchanged, as do the latter two without player settings.
 */
#include "ui/MenuOptions.h"

#include "ui/CanvasActions.h"

#include <engine/Log.h>
#include <engine/World.h>

namespace {
constexpr const char* kSpeedPreference = "speed";
}

void MenuOptions::OnEnable() {
    const std::string& scene = world().scenes().activeScene().name();
    if (scene == "Menu") {
        closeButton.Hide();
    } else if ((scene == "Server" || scene == "Host") && playerSettings) {
        const float speed = world().prefs().GetFloat(kSpeedPreference);
        engine::log::Info("MenuOptions speed: {}", speed);
        // The preference stores the scaled speed, so dividing by the scale gives the slider
        // position.
        playerSettings->slider.value = speed / CanvasActions::kSpeedSliderScale;
        playerSettings->Show();
        closeButton.Show();
    }
}
