#pragma once
// Coroutine tasks on a World's scheduler.
//
// A Task<T> is a lazy coroutine: nothing runs until it is started on the scheduler as a routine
// (Scheduler::Start, Component::StartRoutine) or awaited by another task. Every task belongs to the
// routine at the root of its await chain; stopping that routine destroys the whole chain wherever it
// is suspended, so code after a wait never runs for a stopped routine. An exception thrown in a task
// reaches the task that awaits it; one that leaves a routine's root is logged and ends the routine.
//
//   Task<> Popper() {
//       while (true) {
//           co_await Wait(popperSpeed);   // seconds of game time
//           Pop();
//       }
//   }

#include <coroutine>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace engine {

using RoutineId = std::uint64_t;

namespace detail {

struct PromiseBase {
    RoutineId routine = 0;
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto next = h.promise().continuation;
            if (next)
                return next;
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task;

template <class T>
class [[nodiscard]] Task {
  public:
    struct promise_type : detail::PromiseBase {
        std::optional<T> value;
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        template <class U>
        void return_value(U&& v) {
            value.emplace(std::forward<U>(v));
        }
    };

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_)
                h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    ~Task() {
        if (h_)
            h_.destroy();
    }

    bool await_ready() const noexcept { return !h_ || h_.done(); }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) noexcept {
        h_.promise().routine = awaiting.promise().routine;
        h_.promise().continuation = awaiting;
        return h_;
    }
    T await_resume() {
        if (h_.promise().error)
            std::rethrow_exception(h_.promise().error);
        return std::move(*h_.promise().value);
    }

    std::coroutine_handle<promise_type> handle() const { return h_; }
    std::coroutine_handle<promise_type> release() { return std::exchange(h_, {}); }

  private:
    std::coroutine_handle<promise_type> h_;
};

template <>
class [[nodiscard]] Task<void> {
  public:
    struct promise_type : detail::PromiseBase {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        void return_void() {}
    };

    Task() = default;
    explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (h_)
                h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    ~Task() {
        if (h_)
            h_.destroy();
    }

    bool await_ready() const noexcept { return !h_ || h_.done(); }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> awaiting) noexcept {
        h_.promise().routine = awaiting.promise().routine;
        h_.promise().continuation = awaiting;
        return h_;
    }
    void await_resume() {
        if (h_.promise().error)
            std::rethrow_exception(h_.promise().error);
    }

    std::coroutine_handle<promise_type> handle() const { return h_; }
    std::coroutine_handle<promise_type> release() { return std::exchange(h_, {}); }

  private:
    std::coroutine_handle<promise_type> h_;
};

}  // namespace engine
