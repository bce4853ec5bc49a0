#pragma once
// Advances Worlds together on one virtual clock, frame by frame, so that waits cost no real time and
// every run is deterministic.

#include <engine/World.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <unistd.h>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <vector>

namespace testing_support {

constexpr double kFrame = 1.0 / 60.0;

class WorldStepper {
  public:
    WorldStepper() : clock_(std::make_shared<engine::VirtualClock>()) {}

    // A World on the shared clock with its own fresh data folder.
    std::unique_ptr<engine::World> MakeWorld(const std::string& name, std::uint64_t seed = 1) {
        engine::WorldOptions o;
        o.name = name;
        o.clock = clock_;
        o.seed = seed;
        // Test programs run side by side: the folder's name carries the process id.
        o.dataDir = FreshTempDir("world-" + name);
        auto w = std::make_unique<engine::World>(std::move(o));
        worlds_.push_back(w.get());
        return w;
    }
    void Add(engine::World& w) { worlds_.push_back(&w); }
    void Remove(engine::World& w) { std::erase(worlds_, &w); }

    // One frame of every World.
    void Frame(double dt = kFrame) {
        clock_->Advance(dt);
        for (auto* w : worlds_)
            w->Tick();
    }
    void Seconds(double seconds, double dt = kFrame) {
        for (double t = 0; t < seconds - 1e-9; t += dt)
            Frame(dt);
    }
    // Frames until the condition holds or the time runs out; true when it held.
    template <class F>
    bool Until(F&& condition, double maxSeconds = 30, double dt = kFrame) {
        for (double t = 0; t <= maxSeconds; t += dt) {
            if (condition())
                return true;
            Frame(dt);
        }
        return condition();
    }
    engine::VirtualClock& clock() { return *clock_; }
    std::shared_ptr<engine::VirtualClock> clockPtr() { return clock_; }

  private:
    std::shared_ptr<engine::VirtualClock> clock_;
    std::vector<engine::World*> worlds_;
};

}  // namespace testing_support
