// Result events of the web service client: a list of handlers, each a (target, operation) pair.
//
//   services.GetUsernameResult.Add(GetUsernameHandler(this, &MenuScript::GetUsernameResult));
//   services.GetUsernameResult.Remove(GetUsernameHandler(this, &MenuScript::GetUsernameResult));
//
// Adding a handler twice makes it run twice; Remove takes away one registration (the latest).
// Raise runs the handlers in the order they were added, on the calling thread, and runs the
// list as it was when the event was raised: a handler may add or remove handlers meanwhile, and
// those changes count from the next Raise on. A target is held by its lifetime token (a
// component or an object of the runtime): once destroyed it is never called again, and its
// registrations are dropped.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace pendrix {

template <class... Args>
class Handler {
  public:
    Handler() = default;

    template <class T, class Op>
    Handler(T* target, Op op)
        : target_(target),
          token_(target->lifetimeToken()),
          call_([target, op](Args... args) { (target->*op)(std::forward<Args>(args)...); }),
          op_(Identity(op)) {}

    bool alive() const { return call_ && !token_.expired(); }
    void operator()(Args... args) const {
        if (alive()) call_(std::forward<Args>(args)...);
    }
    friend bool operator==(const Handler& a, const Handler& b) {
        return a.target_ == b.target_ && a.op_ == b.op_;
    }

  private:
    // The operation's type and bytes: two handlers of one target and one member are equal.
    template <class Op>
    static std::string Identity(Op op) {
        std::string id = typeid(Op).name();
        id.append(sizeof op, '\0');
        std::memcpy(id.data() + id.size() - sizeof op, &op, sizeof op);
        return id;
    }

    const void* target_ = nullptr;
    std::weak_ptr<const int> token_;
    std::function<void(Args...)> call_;
    std::string op_;
};

template <class H>
class Event;

template <class... Args>
class Event<Handler<Args...>> {
  public:
    using HandlerType = Handler<Args...>;

    void Add(HandlerType handler) { handlers_.push_back(std::move(handler)); }
    void Remove(const HandlerType& handler) {
        for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
            if (*it == handler) {
                handlers_.erase(std::next(it).base());
                return;
            }
        }
    }
    Event& operator+=(HandlerType handler) {
        Add(std::move(handler));
        return *this;
    }
    Event& operator-=(const HandlerType& handler) {
        Remove(handler);
        return *this;
    }

    void Raise(Args... args) {
        std::erase_if(handlers_, [](const HandlerType& h) { return !h.alive(); });
        const std::vector<HandlerType> running = handlers_;
        for (const HandlerType& h : running)
            h(args...);
    }

    // Every registration held, those of destroyed targets not yet dropped included.
    std::size_t registrations() const { return handlers_.size(); }

    // Live registrations.
    std::size_t count() const {
        std::size_t n = 0;
        for (const auto& h : handlers_)
            n += h.alive();
        return n;
    }

  private:
    std::vector<HandlerType> handlers_;
};

}  // namespace pendrix
