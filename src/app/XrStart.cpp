/*
 * Turns the --xr text into a choice and installs the matching runtime in the World; a failed
 * OpenXR start returns before anything is installed, so the caller can carry on as a desktop.
 */
#include "app/XrStart.h"

#include <engine/World.h>
#include <xr/MouseHand.h>
#include <xr/OpenXrRuntime.h>
#include <xr/SimulatedRuntime.h>
#include <xr/XrSystem.h>

#include <cstdio>
#include <memory>

std::optional<XrChoice> ParseXrChoice(std::string_view text) {
    if (text == "sim")
        return XrChoice::Sim;
    if (text == "openxr")
        return XrChoice::OpenXr;
    return std::nullopt;
}

bool StartXr(engine::World& world, XrChoice choice, const std::string& who, bool leftHand,
             std::function<const render::Camera*()> camera, float depth) {
    if (choice == XrChoice::OpenXr) {
        std::string why;
        std::unique_ptr<xr::Runtime> runtime = xr::CreateOpenXrRuntime(why);
        if (!runtime) {
            std::fprintf(stderr, "%s: no XR runtime (%s); playing as Desktop\n", who.c_str(), why.c_str());
            return false;
        }
        xr::XrSystem::Install(world, std::move(runtime));
        return true;
    }
    auto sim = std::make_unique<xr::SimulatedRuntime>();
    // The hand is tied to the runtime before ownership moves to XrSystem; moving the unique_ptr
    // leaves the runtime at the same address, but sim is null afterwards.
    xr::FollowMouse(*sim, world, leftHand ? xr::Hand::Left : xr::Hand::Right, std::move(camera), depth);
    xr::XrSystem::Install(world, std::move(sim));
    return true;
}
