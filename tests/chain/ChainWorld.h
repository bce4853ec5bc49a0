#pragma once
// A World with both contract clients, ticked on the real clock until a test's condition holds.

#include "clients/GLYXContract.h"
#include "clients/TESSRAContract.h"

#include <engine/World.h>

#include "support/RealTimeTask.h"
#include "support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace testing_chain {

class ChainWorld {
  public:
    static constexpr std::chrono::seconds kDeadline{60};

    explicit ChainWorld(const tessra::ContractSettings& settings) {
        engine::WorldOptions options;
        options.name = "chain";
        options.dataDir = testing_support::FreshTempDir("chain-world");
        world = std::make_unique<engine::World>(options);
        engine::World::Scope scope(*world);
        auto& object = world->CreateObject("Oradel");
        glyx = &object.AddComponent<tessra::GLYXContract>();
        tessra = &object.AddComponent<tessra::TESSRAContract>();
        glyx->settings = settings;
        tessra->settings = settings;
        world->Tick();
    }

    // Ticks until done() holds; false when the deadline passed first.
    template <class Pred>
    bool TickUntil(Pred done, std::chrono::steady_clock::duration limit = kDeadline) {
        return testing_support::TickUntil(*world, done, limit);
    }

    // Runs a task to its end as a routine of the World and hands back its value (or rethrows).
    template <class T>
    T Await(engine::Task<T> task) {
        return testing_support::AwaitRealTime(*world, std::move(task), kDeadline);
    }

    std::unique_ptr<engine::World> world;
    tessra::GLYXContract* glyx = nullptr;
    tessra::TESSRAContract* tessra = nullptr;
};

}  // namespace testing_chain
