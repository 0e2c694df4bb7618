// Awake / OnEnable / Start / Update / OnDisable / OnDestroy, and the scopes that defer them.
#include <algorithm>

#include "platform/engine.h"
#include "platform/runtime/runtime_impl.h"

namespace pendrix {

BusyScope::BusyScope(Runtime& runtime) : runtime_(runtime), scope_(runtime) {
    ++runtime_.impl().busy;
}

BusyScope::~BusyScope() {
    runtime_.impl().EndBusy();
}

BuildScope::BuildScope(Runtime& runtime) : runtime_(runtime), busy_(runtime) {
    ++runtime_.impl().build;
}

BuildScope::~BuildScope() {
    // Only the outermost scope flushes, so nested builds are woken together. The busy_ member is
    // destroyed after this body, which keeps the runtime marked busy during the flush.
    if (--runtime_.impl().build == 0) runtime_.impl().Flush();
}

void Runtime::Impl::LogFault(std::string_view what, const GameObject* object,
                             std::string_view message) {
    std::string line(what);
    if (object) line += " on '" + object->name() + "'";
    line += " failed: ";
    line += message;
    rt.log().Error(line);
}

// Only queues the component; attached_ stays false until Flush takes it up, and until then
// activity and enabled changes do not reconcile it directly.
void Runtime::Impl::Attached(Component& component) {
    pendingAwake.emplace_back(&component);
}

static void CollectComponents(GameObject& object, std::vector<Ref<Component>>& out) {
    for (auto& c : object.components())
        out.emplace_back(c.get());
    for (auto* child : object.children())
        CollectComponents(*child, out);
}

void Runtime::Impl::ActivityChanged(GameObject& object) {
    // The subtree is gathered before any callback runs, since a callback may add, move or destroy
    // objects. The refs are looked up again later, and those that have become null are skipped.
    std::vector<Ref<Component>> affected;
    CollectComponents(object, affected);
    if (build > 0) {
        pendingAwake.insert(pendingAwake.end(), affected.begin(), affected.end());
        return;
    }
    BusyScope busyScope(rt);
    for (auto& ref : affected)
        if (Component* c = ref.get(); c && c->attached_) Reconcile(*c);
}

void Runtime::Impl::EnabledChanged(Component& component) {
    if (!component.attached_) return;  // its pending flush will see the new switch
    if (build > 0) {
        pendingAwake.emplace_back(&component);
        return;
    }
    BusyScope busyScope(rt);
    Reconcile(component);
}

// Brings the callbacks in line with the component's state: Awake once its object is active,
// OnEnable / OnDisable as it becomes active-and-enabled or stops being so.
void Runtime::Impl::Reconcile(Component& c) {
    // Awake may destroy its own component, so this ref is checked before c is touched again.
    Ref<Component> alive(&c);
    GameObject& object = *c.object_;
    if (!c.awoken_ && object.activeInHierarchy()) {
        // Set before the call, so that a nested Reconcile triggered from inside Awake does not run
        // it a second time. onEnableCalled_ is set early for the same reason.
        c.awoken_ = true;
        pendingStart.push_back(alive);
        Guarded("Awake of " + TypeName(c), &object, [&] { c.Awake(); });
        if (!alive) return;
    }
    // Evaluated after Awake, which may itself have disabled the component or deactivated the
    // object; OnEnable is then not called.
    bool want = c.awoken_ && c.isActiveAndEnabled();
    if (want && !c.onEnableCalled_) {
        c.onEnableCalled_ = true;
        Guarded("OnEnable of " + TypeName(c), &object, [&] { c.OnEnable(); });
    } else if (!want && c.onEnableCalled_) {
        c.onEnableCalled_ = false;
        Guarded("OnDisable of " + TypeName(c), &object, [&] { c.OnDisable(); });
    }
}

void Runtime::Impl::Flush() {
    if (build > 0 || pendingAwake.empty()) return;
    BusyScope busyScope(rt);
    // Callbacks can queue more components, so the queue is moved out and drained in rounds until
    // it stays empty. A component queued twice does no harm, because Reconcile acts only where
    // flags and state differ.
    while (!pendingAwake.empty()) {
        auto batch = std::move(pendingAwake);
        pendingAwake.clear();
        for (auto& ref : batch)
            if (Component* c = ref.get()) {
                c->attached_ = true;
                Reconcile(*c);
            }
    }
}

void Runtime::FlushPendingAwake() {
    impl_->Flush();
}

// Starts each component at most once, and only while it is active and enabled; the others wait for
// a later phase. With A and an inactive B pending, and A's Start waking C, the queue becomes B, C.
void Runtime::Impl::StartPhase() {
    if (pendingStart.empty()) return;
    auto batch = std::move(pendingStart);
    pendingStart.clear();
    std::vector<Ref<Component>> waiting;
    for (auto& ref : batch) {
        Component* c = ref.get();
        if (!c || c->started_) continue;
        if (!c->isActiveAndEnabled() || c->gameObject().destroyRequested()) {
            waiting.push_back(ref);
            continue;
        }
        c->started_ = true;
        Guarded("Start of " + TypeName(*c), &c->gameObject(), [&] { c->Start(); });
    }
    // Components awoken during this phase keep their place after the ones still waiting.
    waiting.insert(waiting.end(), pendingStart.begin(), pendingStart.end());
    pendingStart = std::move(waiting);
}

void Runtime::Impl::UpdatePhase() {
    // The count is fixed up front, so objects appended during this phase get no Update in it.
    // Indexing rather than iterators keeps the loop valid when the list grows.
    size_t count = objects.size();
    for (size_t i = 0; i < count; ++i) {
        GameObject* object = objects[i].get();
        if (object->destroyRequested() || !object->activeInHierarchy()) continue;
        for (size_t k = 0; k < object->components().size(); ++k) {
            Component* c = object->components()[k].get();
            if (!c->started_ || !c->enabled_) continue;
            // Checked again for every component, because an earlier Update on the same object may
            // have deactivated it or requested its destruction.
            if (object->destroyRequested() || !object->activeInHierarchy()) break;
            // An exception is logged and ends only this component's Update; the remaining ones
            // still run in this frame.
            try {
                c->Update();
            } catch (const std::exception& e) {
                LogFault("Update of " + TypeName(*c), object, e.what());
            } catch (...) {
                LogFault("Update of " + TypeName(*c), object, "unknown exception");
            }
        }
    }
}

}  // namespace pendrix
