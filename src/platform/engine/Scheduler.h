#pragma once
// The scheduler of one World: runs routines (Task<> coroutines started at the root) and wakes them
// after game-time waits, real-time waits, the next frame, a condition, or a completion set by other
// code. Everything runs on the World's main loop; Post is the one entry that other threads may use.

#include <engine/Task.h>
#include <engine/Time.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace engine {

class Scheduler {
  public:
    explicit Scheduler(const Time& time);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Starts a routine and runs it up to its first wait. `owner` is an opaque key (the owning
    // component) for StopOwnedBy. Returns the routine's id, or 0 when it finished at once.
    RoutineId Start(Task<> task, const void* owner = nullptr);
    void Stop(RoutineId id);
    void StopOwnedBy(const void* owner);
    bool IsRunning(RoutineId id) const;
    size_t RoutineCount() const { return routines_.size(); }

    // Queues work for the main loop from any thread; it runs at the start of the next frame.
    void Post(std::function<void()> fn);

    // Main-loop steps, called by the World once a frame.
    void RunPosted();
    void Pump();

    // Wake-up registrations used by the awaiters below.
    void WakeAtGameTime(double t, RoutineId r, std::coroutine_handle<> h);
    void WakeAtRealTime(double t, RoutineId r, std::coroutine_handle<> h);
    void WakeNextFrame(RoutineId r, std::coroutine_handle<> h);
    void WakeWhen(std::function<bool()> condition, RoutineId r, std::coroutine_handle<> h);
    void WakeSoon(RoutineId r, std::coroutine_handle<> h);

    const Time& time() const { return time_; }

    // The scheduler of the current World.
    static Scheduler& Current();

  private:
    struct Routine {
        std::coroutine_handle<Task<>::promise_type> root;
        const void* owner = nullptr;
        bool stopRequested = false;
    };
    struct Waiter {
        RoutineId routine;
        std::coroutine_handle<> handle;
        std::uint64_t seq;
    };
    struct Condition {
        std::function<bool()> test;
        Waiter waiter;
    };

    void Resume(const Waiter& w);
    void Finish(RoutineId id);
    std::uint64_t NextSeq() { return ++seq_; }

    const Time& time_;
    std::unordered_map<RoutineId, Routine> routines_;
    // The routines of each owner that has any, so that a component's end stops its own without a walk
    // over every routine of the World.
    std::unordered_map<const void*, std::vector<RoutineId>> byOwner_;
    void Erase(std::unordered_map<RoutineId, Routine>::iterator it);
    RoutineId nextId_ = 0;
    RoutineId running_ = 0;
    std::uint64_t seq_ = 0;
    std::multimap<double, Waiter> gameTimers_;
    std::multimap<double, Waiter> realTimers_;
    std::vector<Waiter> nextFrame_;
    std::vector<Waiter> ready_;
    std::vector<Condition> conditions_;

    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_;
};

namespace detail {
struct WaitAwaiter {
    enum Kind { Game, Real, Frame } kind;
    double seconds;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        auto& s = Scheduler::Current();
        if (kind == Game)
            s.WakeAtGameTime(s.time().time + seconds, h.promise().routine, h);
        if (kind == Real)
            s.WakeAtRealTime(s.time().unscaledTime + seconds, h.promise().routine, h);
        if (kind == Frame)
            s.WakeNextFrame(h.promise().routine, h);
    }
    void await_resume() const noexcept {}
};
struct ConditionAwaiter {
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
        Scheduler::Current().WakeWhen(condition, h.promise().routine, h);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Waits the given seconds of game time (stops while the game is paused). Always yields at least a frame.
inline detail::WaitAwaiter Wait(double seconds) {
    return {detail::WaitAwaiter::Game, seconds};
}
// Waits the given seconds of real time.
inline detail::WaitAwaiter WaitRealtime(double seconds) {
    return {detail::WaitAwaiter::Real, seconds};
}
// Waits the given milliseconds of real time: the delay of an asynchronous task.
inline detail::WaitAwaiter WaitMs(std::int64_t ms) {
    return {detail::WaitAwaiter::Real, static_cast<double>(ms) / 1000.0};
}
inline detail::WaitAwaiter NextFrame() {
    return {detail::WaitAwaiter::Frame, 0};
}
// Waits until the condition holds, tested once a frame.
inline detail::ConditionAwaiter WaitUntil(std::function<bool()> condition) {
    return {std::move(condition)};
}

// A value that arrives later (an HTTP answer, a worker's result), awaited by one routine.
// Set it on the main loop; the waiting routine resumes at the scheduler's next pump.
template <class T>
class Completion {
    struct State;

  public:
    Completion() : s_(std::make_shared<State>()) {}

    void Set(T value) {
        if (s_->value || s_->error)
            return;
        s_->value.emplace(std::move(value));
        Wake();
    }
    void Fail(std::exception_ptr e) {
        if (s_->value || s_->error)
            return;
        s_->error = std::move(e);
        Wake();
    }
    bool Done() const { return s_->value.has_value() || s_->error; }

    struct Awaiter {
        std::shared_ptr<typename Completion::State> s;
        bool await_ready() const noexcept { return s->value.has_value() || s->error; }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) {
            s->scheduler = &Scheduler::Current();
            s->routine = h.promise().routine;
            s->handle = h;
        }
        T await_resume() {
            if (s->error)
                std::rethrow_exception(s->error);
            return std::move(*s->value);
        }
    };
    Awaiter operator co_await() const { return Awaiter{s_}; }

  private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        Scheduler* scheduler = nullptr;
        RoutineId routine = 0;
        std::coroutine_handle<> handle;
    };
    void Wake() {
        if (s_->scheduler && s_->handle) {
            s_->scheduler->WakeSoon(s_->routine, s_->handle);
            s_->handle = {};
        }
    }
    std::shared_ptr<State> s_;
};

}  // namespace engine
