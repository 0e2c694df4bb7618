// Timed tasks (coroutines) and delayed calls, both addressed by name on their component.
//
// A task entry owns its coroutine handles. Stopping marks the entry; its coroutines are destroyed
// at once unless the entry is the one running (a task stopping its own name, or a task started
// from inside the step of the task it stops), in which case that happens when its step ends.
// Entries are removed from the list only when no task loop or step is in progress.
#include <algorithm>

#include "platform/engine.h"
#include "platform/runtime/runtime_impl.h"

namespace pendrix {

namespace {
// Frame times are sums of steps; a wait of exactly n steps must not slip to the next frame.
constexpr double kTimeSlack = 1e-9;
}  // namespace

void Component::StartTask(std::string name, Task task) {
    if (!task.valid()) return;
    if (!object_) {
        LogError("StartTask \"" + name + "\": the component is not on an object");
        return;
    }
    object_->runtime().impl().StartTask(*this, std::move(name), task.release());
}

void Component::StopTask(std::string_view name) {
    if (object_) object_->runtime().impl().StopTasks(this, &name);
}

void Component::StopAllTasks() {
    if (object_) object_->runtime().impl().StopTasks(this, nullptr);
}

bool Component::IsTaskRunning(std::string_view name) const {
    if (!object_) return false;
    for (auto& entry : object_->runtime().impl().tasks)
        if (!entry->stopped && entry->owner == this && entry->name == name) return true;
    return false;
}

void Component::Invoke(std::string name, double delay, std::function<void()> fn) {
    if (!object_ || !fn) return;
    auto& m = object_->runtime().impl();
    InvokeEntry entry;
    entry.owner = this;
    entry.ownerToken = token_;
    entry.name = std::move(name);
    entry.due = m.Now() + std::max(0.0, delay);
    entry.seq = m.nextInvokeSeq++;
    entry.fn = std::move(fn);
    m.invokes.push_back(std::move(entry));
}

void Component::CancelInvoke(std::string_view name) {
    if (!object_) return;
    for (auto& entry : object_->runtime().impl().invokes)
        if (entry.owner == this && entry.name == name) {
            entry.done = true;
            entry.fn = nullptr;
        }
}

void Component::CancelInvoke() {
    if (!object_) return;
    for (auto& entry : object_->runtime().impl().invokes)
        if (entry.owner == this) {
            entry.done = true;
            entry.fn = nullptr;
        }
}

bool Component::IsInvoking(std::string_view name) const {
    if (!object_) return false;
    for (auto& entry : object_->runtime().impl().invokes)
        if (!entry.done && entry.owner == this && entry.name == name) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------

void Runtime::Impl::StartTask(Component& owner, std::string name, Task::Handle handle) {
    auto entry = std::make_unique<TaskEntry>();
    entry->owner = &owner;
    entry->ownerToken = owner.lifetimeToken();
    entry->name = std::move(name);
    entry->stack.push_back(handle);
    TaskEntry& ref = *entry;
    tasks.push_back(std::move(entry));
    BusyScope busyScope(rt);
    Step(ref);
    CompactTasks();
}

// Resumes the innermost coroutine until it waits on something other than a child task, ends, or
// the entry is stopped.
void Runtime::Impl::Step(TaskEntry& entry) {
    entry.running = true;
    ++taskLoops;
    while (!entry.stopped) {
        Task::Handle h = entry.stack.back();
        h.promise().wait = {};
        h.resume();
        auto& promise = h.promise();
        if (promise.error) {
            std::string message = "unknown exception";
            try {
                std::rethrow_exception(promise.error);
            } catch (const std::exception& e) {
                message = e.what();
            } catch (...) {
            }
            LogFault("task \"" + entry.name + "\" of " + TypeName(*entry.owner),
                     &entry.owner->gameObject(), message);
            entry.stopped = true;
            break;
        }
        if (entry.stopped) break;
        if (h.done()) {
            if (entry.stack.size() == 1) {
                entry.stopped = true;
                break;
            }
            h.destroy();
            entry.stack.pop_back();
            continue;  // the awaiting task goes on in the same step
        }
        Task::Wait& wait = promise.wait;
        if (wait.kind == Task::Wait::Kind::Child) {
            entry.stack.push_back(std::exchange(wait.child, {}));
            continue;
        }
        entry.waitKind = wait.kind;
        entry.wakeFrame = rt.frameCount_ + 1;
        entry.wakeTime = wait.kind == Task::Wait::Kind::Seconds ? Now() + wait.seconds : 0;
        entry.until = std::move(wait.until);
        break;
    }
    entry.running = false;
    --taskLoops;
    if (entry.stopped) DestroyHandles(entry);
}

void Runtime::Impl::DestroyHandles(TaskEntry& entry) {
    entry.stopped = true;
    if (entry.running || entry.dead) return;
    entry.dead = true;
    auto stack = std::move(entry.stack);
    entry.stack.clear();
    entry.until = nullptr;
    // Innermost first: an awaiting task never outlives the one it waits for.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it)
        it->destroy();
}

void Runtime::Impl::StopTasks(const Component* owner, const std::string_view* name) {
    for (size_t i = 0; i < tasks.size(); ++i) {
        TaskEntry& entry = *tasks[i];
        if (entry.stopped || entry.owner != owner) continue;
        if (name && entry.name != *name) continue;
        DestroyHandles(entry);
    }
    CompactTasks();
}

void Runtime::Impl::CompactTasks() {
    if (taskLoops > 0) return;
    std::erase_if(tasks, [](const std::unique_ptr<TaskEntry>& e) { return e->dead; });
}

void Runtime::Impl::TaskPhase() {
    ++taskLoops;
    size_t count = tasks.size();
    double now = rt.time_ + kTimeSlack;
    for (size_t i = 0; i < count; ++i) {
        TaskEntry& entry = *tasks[i];
        if (entry.stopped || entry.wakeFrame > rt.frameCount_) continue;
        // Most tasks sleep on a time: the cheap test first.
        if (entry.waitKind == Task::Wait::Kind::Seconds && now < entry.wakeTime) continue;
        if (entry.ownerToken.expired()) {
            DestroyHandles(entry);
            continue;
        }
        if (!entry.owner->gameObject().activeInHierarchy()) continue;
        bool ready = true;
        if (entry.waitKind == Task::Wait::Kind::Until && entry.until) {
            try {
                ready = entry.until();
            } catch (const std::exception& e) {
                LogFault("task \"" + entry.name + "\" of " + TypeName(*entry.owner),
                         &entry.owner->gameObject(), e.what());
                DestroyHandles(entry);
                continue;
            }
        }
        if (ready) Step(entry);
    }
    --taskLoops;
    CompactTasks();
}

void Runtime::Impl::InvokePhase() {
    double now = rt.time_ + kTimeSlack;
    std::vector<std::pair<double, uint64_t>> due;
    for (auto& entry : invokes)
        if (!entry.done && entry.due <= now) {
            if (entry.ownerToken.expired()) {
                entry.done = true;
                continue;
            }
            due.emplace_back(entry.due, entry.seq);
        }
    std::sort(due.begin(), due.end());
    for (auto& [time, seq] : due) {
        // A call may add or cancel others; find each one again by its sequence number.
        auto it = std::find_if(invokes.begin(), invokes.end(),
                               [seq = seq](const InvokeEntry& e) { return e.seq == seq; });
        if (it == invokes.end() || it->done || it->ownerToken.expired()) continue;
        it->done = true;
        auto fn = std::move(it->fn);
        Component* owner = it->owner;
        std::string name = it->name;
        try {
            fn();
        } catch (const std::exception& e) {
            LogFault("delayed call \"" + name + "\" of " + TypeName(*owner), &owner->gameObject(),
                     e.what());
        } catch (...) {
            LogFault("delayed call \"" + name + "\" of " + TypeName(*owner), &owner->gameObject(),
                     "unknown exception");
        }
    }
    std::erase_if(invokes, [](const InvokeEntry& e) { return e.done; });
}

void Runtime::Impl::DropOwners(const std::unordered_set<const Component*>& owners) {
    if (owners.empty()) return;
    for (auto& entry : tasks)
        if (!entry->stopped && owners.count(entry->owner)) DestroyHandles(*entry);
    for (auto& entry : invokes)
        if (owners.count(entry.owner)) {
            entry.done = true;
            entry.fn = nullptr;
        }
    CompactTasks();
}

}  // namespace pendrix
