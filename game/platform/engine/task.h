// Timed tasks: C++20 coroutines that wait on the runtime's clock.
//
//   Task Blink() { while (true) { Toggle(); co_await Seconds(0.5); } }
//   StartTask("Blink", Blink());
//
// A Task only describes the coroutine; the runtime's scheduler (Component::StartTask) owns and
// resumes it. A Task may co_await another Task: the inner one runs to its end first and is
// stopped together with the outer one.
#pragma once

#include <coroutine>
#include <exception>
#include <functional>
#include <utility>

namespace pendrix {

class Task {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    // What the coroutine waits for when it suspends; read by the scheduler.
    struct Wait {
        enum class Kind { None, Seconds, NextFrame, Until, Child } kind = Kind::None;
        double seconds = 0;
        std::function<bool()> until;
        Handle child;
    };

    struct promise_type {
        Wait wait;
        std::exception_ptr error;
        Task get_return_object() { return Task(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Task() = default;
    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool valid() const { return static_cast<bool>(handle_); }
    // Hands the coroutine to its new owner (the scheduler).
    Handle release() { return std::exchange(handle_, {}); }

    // co_await on a Task: run it as a child to its end.
    bool await_ready() const noexcept { return !handle_; }
    void await_suspend(Handle parent) noexcept {
        parent.promise().wait = Wait{Wait::Kind::Child, 0, {}, release()};
    }
    void await_resume() const noexcept {}

  private:
    Handle handle_;
};

// co_await Seconds(x): resume on the first frame whose time is at least x seconds later.
struct Seconds {
    explicit Seconds(double seconds) : value(seconds) {}
    double value;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept {
        h.promise().wait = Task::Wait{Task::Wait::Kind::Seconds, value, {}, {}};
    }
    void await_resume() const noexcept {}
};

// co_await NextFrame(): resume in the next frame.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) const noexcept {
        h.promise().wait = Task::Wait{Task::Wait::Kind::NextFrame, 0, {}, {}};
    }
    void await_resume() const noexcept {}
};

// co_await WaitUntil(pred): resume on the first frame in which pred() is true.
struct WaitUntil {
    explicit WaitUntil(std::function<bool()> pred) : predicate(std::move(pred)) {}
    std::function<bool()> predicate;
    bool await_ready() const { return predicate && predicate(); }
    void await_suspend(Task::Handle h) {
        h.promise().wait = Task::Wait{Task::Wait::Kind::Until, 0, std::move(predicate), {}};
    }
    void await_resume() const noexcept {}
};

}  // namespace pendrix
