#pragma once
// Runs a task as a routine of a World ticked on the real clock (loopback servers, a local chain), and
// hands back its value or rethrows its error.

#include <engine/Task.h>
#include <engine/World.h>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

namespace testing_support {

// Ticks the World until done() holds; false when the limit passed first.
template <class Pred>
bool TickUntil(engine::World& world, Pred done, std::chrono::steady_clock::duration limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        world.Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

template <class T>
T AwaitRealTime(engine::World& world, engine::Task<T> task, std::chrono::steady_clock::duration limit) {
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
        engine::World::Scope scope(world);
        world.scheduler().Start(runner(std::move(task), value, error, done));
    }
    if (!TickUntil(
            world, [&] { return done; }, limit))
        throw std::runtime_error("task did not finish in time");
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

}  // namespace testing_support
