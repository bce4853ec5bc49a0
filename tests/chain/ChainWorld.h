#pragma once
// A World with both contract clients, ticked on the real clock until a test's condition holds.

#include "clients/GLYXContract.h"
#include "clients/TESSRAContract.h"

#include <engine/World.h>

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
        options.dataDir = std::filesystem::temp_directory_path() / "puzzler-chain-world";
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
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            world->Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // Runs a task to its end as a routine of the World and hands back its value (or rethrows).
    template <class T>
    T Await(engine::Task<T> task) {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        auto runner = [](engine::Task<T> t, std::optional<T>& v, std::exception_ptr& e,
                         bool& d) -> engine::Task<> {
            try {
                v.emplace(co_await t);
            } catch (...) {
                e = std::current_exception();
            }
            d = true;
        };
        {
            engine::World::Scope scope(*world);
            world->scheduler().Start(runner(std::move(task), value, error, done));
        }
        if (!TickUntil([&] { return done; }))
            throw std::runtime_error("task did not finish in time");
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }

    std::unique_ptr<engine::World> world;
    tessra::GLYXContract* glyx = nullptr;
    tessra::TESSRAContract* tessra = nullptr;
};

}  // namespace testing_chain
