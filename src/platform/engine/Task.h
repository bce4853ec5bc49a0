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

// Ownership of the coroutine frame and the awaiting half shared by Task<T> and Task<void>.
template <class Promise>
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::coroutine_handle<Promise> h) : h_(h) {}
    TaskHandle(TaskHandle&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    TaskHandle& operator=(TaskHandle&& o) noexcept {
        if (this != &o) {
            if (h_)
                h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    ~TaskHandle() {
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

    std::coroutine_handle<Promise> handle() const { return h_; }
    std::coroutine_handle<Promise> release() { return std::exchange(h_, {}); }

  protected:
    void RethrowIfFailed() const {
        if (h_.promise().error)
            std::rethrow_exception(h_.promise().error);
    }
    std::coroutine_handle<Promise> h_;
};

template <class T>
struct ValuePromise : PromiseBase {
    std::optional<T> value;
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

struct VoidPromise : PromiseBase {
    void return_void() {}
};

}  // namespace detail

template <class T = void>
class Task;

namespace detail {
template <class T>
struct TaskPromise : ValuePromise<T> {
    Task<T> get_return_object();
};
template <>
struct TaskPromise<void> : VoidPromise {
    Task<void> get_return_object();
};
}  // namespace detail

template <class T>
class [[nodiscard]] Task : public detail::TaskHandle<detail::TaskPromise<T>> {
  public:
    using promise_type = detail::TaskPromise<T>;
    using detail::TaskHandle<promise_type>::TaskHandle;

    T await_resume() {
        this->RethrowIfFailed();
        return std::move(*this->h_.promise().value);
    }
};

template <>
class [[nodiscard]] Task<void> : public detail::TaskHandle<detail::TaskPromise<void>> {
  public:
    using promise_type = detail::TaskPromise<void>;
    using detail::TaskHandle<promise_type>::TaskHandle;

    void await_resume() { RethrowIfFailed(); }
};

template <class T>
Task<T> detail::TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}
inline Task<void> detail::TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise>::from_promise(*this));
}

}  // namespace engine
