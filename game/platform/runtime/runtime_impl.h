// The runtime's internal state, shared by its source files (never included by game code).
//
// Re-entrancy: game code runs inside runtime callbacks (factories, lifecycle calls, task steps,
// delayed calls, hooks) and may call back into the runtime. While any callback runs (`busy`),
// destructions and scene loads are queued; they are applied at the end of the frame, or when the
// outermost callback outside a frame returns. Objects are only removed from `objects` then, so
// the per-frame loops can walk it by index while it grows.
#pragma once

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

struct TaskEntry {
    Component* owner = nullptr;
    std::weak_ptr<const int> ownerToken;
    std::string name;
    // The coroutine and the tasks it awaits, outermost first.
    std::vector<Task::Handle> stack;
    Task::Wait::Kind waitKind = Task::Wait::Kind::None;
    double wakeTime = 0;
    uint64_t wakeFrame = 0;
    std::function<bool()> until;
    bool running = false;
    // Stop requested or finished; its coroutines are destroyed as soon as it is not running.
    bool stopped = false;
    bool dead = false;
};

struct InvokeEntry {
    Component* owner = nullptr;
    std::weak_ptr<const int> ownerToken;
    std::string name;
    double due = 0;
    uint64_t seq = 0;
    std::function<void()> fn;
    bool done = false;
};

struct FrameHookEntry {
    int id = 0;
    FramePhase phase = FramePhase::BeforeUpdate;
    std::function<void()> fn;
    bool removed = false;
};

struct Runtime::Impl {
    explicit Impl(Runtime& runtime) : rt(runtime) {}

    Runtime& rt;
    double origin = 0;
    std::vector<std::unique_ptr<GameObject>> objects;
    uint64_t nextObjectId = 1;
    std::map<std::string, TemplateFactory, std::less<>> templates;
    std::set<std::string, std::less<>> networkedTemplates;
    std::map<std::string, SceneFactory, std::less<>> scenes;
    std::vector<Ref<Component>> pendingAwake;
    std::vector<Ref<Component>> pendingStart;
    std::vector<Ref<GameObject>> pendingDestroy;
    std::vector<std::unique_ptr<TaskEntry>> tasks;
    std::vector<InvokeEntry> invokes;
    uint64_t nextInvokeSeq = 1;
    std::vector<std::shared_ptr<FrameHookEntry>> hooks;
    int nextHookId = 1;
    int hookDepth = 0;
    std::map<int, std::function<void(const std::string&)>> sceneListeners;
    int nextListenerId = 1;

    int busy = 0;
    int build = 0;
    int taskLoops = 0;  // task-phase loops and task steps in progress
    bool draining = false;
    bool shuttingDown = false;

    // Seconds since the runtime started: the frame's time inside a frame, the clock outside.
    double Now() const;

    // Lifecycle.
    void Attached(Component& component);
    void ActivityChanged(GameObject& object);
    void EnabledChanged(Component& component);
    void Reconcile(Component& component);
    void Flush();
    void StartPhase();
    void UpdatePhase();

    // Destruction and scenes.
    void ApplyDestroys();
    void DestroyBatch(const std::vector<GameObject*>& roots);
    void LoadSceneNow(const std::string& name);
    void EndBusy();

    // Tasks and delayed calls.
    void StartTask(Component& owner, std::string name, Task::Handle handle);
    void Step(TaskEntry& entry);
    void DestroyHandles(TaskEntry& entry);
    void StopTasks(const Component* owner, const std::string_view* name);
    void TaskPhase();
    void InvokePhase();
    void DropOwners(const std::unordered_set<const Component*>& owners);
    void CompactTasks();

    void RunHooks(FramePhase phase);

    // Runs one callback of game code: an exception is logged as an error line and ends it.
    template <class F>
    void Guarded(std::string_view what, const GameObject* object, F&& fn) {
        try {
            fn();
        } catch (const std::exception& e) {
            LogFault(what, object, e.what());
        } catch (...) {
            LogFault(what, object, "unknown exception");
        }
    }
    void LogFault(std::string_view what, const GameObject* object, std::string_view message);
};

// Makes the runtime current and marks game code as running; the outermost one outside a frame
// applies queued destructions and scene loads on exit.
class BusyScope {
  public:
    explicit BusyScope(Runtime& runtime);
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

  private:
    Runtime& runtime_;
    Runtime::Scope scope_;
};

// A scene or template factory is running: Awake/OnEnable wait for the outermost one to end.
class BuildScope {
  public:
    explicit BuildScope(Runtime& runtime);
    ~BuildScope();
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

  private:
    Runtime& runtime_;
    BusyScope busy_;
};

// The component's dynamic type, readable, for log lines.
std::string TypeName(const Component& component);

}  // namespace pendrix
