// The runtime: objects, templates, scenes, the frame loop and its hooks.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_set>

#include "platform/engine.h"
#include "platform/runtime/runtime_impl.h"

namespace pendrix {

namespace {
// Each thread has its own current runtime. Scope writes this pointer; Current() and
// CurrentOrNull() read it.
thread_local Runtime* t_current = nullptr;
}

// Returns a reference, so it has no way to report that nothing is current and aborts instead. Code
// that may run outside any scope needs CurrentOrNull().
Runtime& Runtime::Current() {
    if (!t_current) {
        std::fputs(
            "pendrix: Runtime::Current() called with no runtime current on this thread "
            "(a class-wide reference used outside any frame or Runtime::Scope)\n",
            stderr);
        std::abort();
    }
    return *t_current;
}

Runtime* Runtime::CurrentOrNull() {
    return t_current;
}

// Scopes nest: each keeps the pointer it replaced, and its destructor puts that back. Entering B
// inside A therefore gives A, B, then A again, provided the scopes end in reverse order on the
// thread that made them.
Runtime::Scope::Scope(Runtime& runtime) : previous_(t_current) {
    t_current = &runtime;
}

Runtime::Scope::~Scope() {
    t_current = previous_;
}

Runtime::Runtime(RuntimeOptions options)
    : options_(std::move(options)),
      clock_(options_.clock ? options_.clock : std::make_shared<RealClock>()),
      impl_(std::make_unique<Impl>(*this)) {
    // Later clock readings have this subtracted, so runtime time starts near zero whatever the
    // clock shows: 500.0 here and 500.25 later gives 0.25.
    impl_->origin = clock_->Now();
    // The negated test also replaces NaN, which a plain "<= 0" would let through. Advance()
    // divides by this value.
    if (!(options_.frameInterval > 0)) options_.frameInterval = 1.0 / 60.0;
    log_.SetStderr(options_.logToStderr);
    log_.SetPrefix(options_.logPrefix);
    const auto& dir = options_.profileDir;
    if (!dir.empty()) {
        // The error_code overload reports failure without throwing, so a folder that cannot be
        // made is logged and construction goes on.
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            log_.Error("cannot create the profile folder " + dir.string() + ": " + ec.message());
        log_.SetFile(dir / "pendrix.log");
        settings_.LoadFile(dir / "settings.conf", &log_);
        prefs_ = std::make_unique<Preferences>(dir / "prefs.json", &log_);
    } else {
        prefs_ = std::make_unique<Preferences>(std::filesystem::path{}, &log_);
    }
    for (const auto& rest : settings_.ParseArgs(options_.args))
        log_.Line("ignoring the argument \"" + rest + "\"");
    for (const auto& error : settings_.errors())
        log_.Error(error);
    {
        // The call is given only the folder, so code under it that asks for the current runtime
        // depends on this scope.
        Scope scope(*this);
        platform_.deviceUniqueIdentifier = LoadOrCreateDeviceId(dir);
    }
    log_.AddSecret(platform_.deviceUniqueIdentifier);
}

Runtime::~Runtime() {
    Scope scope(*this);
    Impl& m = *impl_;
    // Destroy() and LoadScene() called from the last callbacks only queue their work: the raised
    // busy count stops them from applying it, and this flag makes EndBusy() return early.
    m.shuttingDown = true;
    inFrame_ = false;
    ++m.busy;
    // OnDestroy may create objects; a few rounds let them go too, then the rest goes silently.
    for (int round = 0; round < 4 && !m.objects.empty(); ++round)
        m.DestroyBatch(Roots());
    // Objects left after the rounds get no callbacks from here. Their components are handed to
    // DropOwners() while they still exist.
    std::unordered_set<const Component*> all;
    for (auto& object : m.objects)
        for (auto& c : object->components())
            all.insert(c.get());
    m.DropOwners(all);
    for (auto& entry : m.tasks)
        if (!entry->dead) m.DestroyHandles(*entry);
    m.tasks.clear();
    m.invokes.clear();
    m.objects.clear();
    m.hooks.clear();
    m.sceneListeners.clear();
    // Services and per-runtime statics go after the objects, so component destructors can still
    // reach them. The scope at the top keeps this runtime current until then.
    services_.clear();
    statics_.clear();
}

// All reads within a frame agree, even if the clock moves on while the frame runs.
double Runtime::Impl::Now() const {
    return rt.inFrame_ ? rt.time_ : rt.clock_->Now() - origin;
}

// ---------------------------------------------------------------------------------------------
// Objects.

GameObject& Runtime::CreateObject(std::string name, GameObject* parent) {
    auto& m = *impl_;
    // Objects are appended, so this list is in creation order, which the searches below rely on.
    // It holds pointers, so growth does not move the objects and references to them stay valid.
    m.objects.push_back(
        std::unique_ptr<GameObject>(new GameObject(*this, m.nextObjectId++, std::move(name))));
    GameObject& object = *m.objects.back();
    if (parent) object.SetParent(parent);
    return object;
}

void Runtime::RegisterTemplate(std::string name, TemplateFactory factory) {
    impl_->templates[std::move(name)] = std::move(factory);
}

void Runtime::RegisterNetworkedTemplate(std::string name, TemplateFactory factory) {
    // The name is copied into the set before the next line moves it away; swapping the two would
    // insert a moved-from string.
    impl_->networkedTemplates.insert(name);
    RegisterTemplate(std::move(name), std::move(factory));
}

bool Runtime::IsNetworkedTemplate(std::string_view name) const {
    return impl_->networkedTemplates.find(name) != impl_->networkedTemplates.end();
}

bool Runtime::HasTemplate(std::string_view name) const {
    return impl_->templates.find(name) != impl_->templates.end();
}

GameObject* Runtime::Instantiate(std::string_view templateName, GameObject* parent) {
    auto it = impl_->templates.find(templateName);
    if (it == impl_->templates.end()) {
        log_.Error("Instantiate: unknown template \"" + std::string(templateName) + "\"");
        return nullptr;
    }
    // A copy, because the factory may register a template under its own name and so replace the
    // stored function while it is running.
    TemplateFactory factory = it->second;
    BusyScope busy(*this);
    // Stays null if the factory throws: Guarded() logs the exception, the assignment never
    // happens, and the caller gets nullptr.
    Ref<GameObject> made;
    {
        BuildScope build(*this);
        impl_->Guarded("template \"" + std::string(templateName) + "\"", nullptr,
                       [&] { made = &factory(*this, parent); });
        // A factory is free to ignore its parent argument, so the parent is set here, while the
        // build scope still holds Awake back.
        if (made && parent && made->parent() != parent) made->SetParent(parent);
    }
    return made.get();
}

void Runtime::Destroy(GameObject& object) {
    // An object already marked is skipped, so asking twice, or asking for a child of a dying
    // parent, queues nothing more.
    if (&object.runtime() != this || object.destroyRequested_) return;
    // The whole subtree is marked at once so that searches skip it from now on. Only the top
    // object is queued, since DestroyBatch() collects the children again.
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        o->destroyRequested_ = true;
        stack.insert(stack.end(), o->children_.begin(), o->children_.end());
    }
    impl_->pendingDestroy.emplace_back(&object);
    // With no callback or frame in progress, the destruction is complete before this returns, and
    // the caller's reference is then dangling.
    if (impl_->busy == 0 && !inFrame_) {
        BusyScope apply(*this);  // applies it on leaving
    }
}

void Runtime::DontDestroyOnLoad(GameObject& object) {
    // LoadSceneNow() looks at the flag on root objects only, so the object must become a root to
    // survive. Its world position is read before detaching and written back as the local one.
    if (object.parent()) {
        Vec3 world = object.WorldPosition();
        object.SetParent(nullptr);
        object.localPosition = world;
    }
    object.surviveSceneLoad_ = true;
}

// Inactive objects and those marked for destruction are left out. Reparenting does not change the
// order, and FindWithTag() returns the first entry this list would have.
std::vector<GameObject*> Runtime::FindObjectsWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (auto& object : impl_->objects)
        if (object->tag_ == tag && !object->destroyRequested_ && object->activeInHierarchy())
            out.push_back(object.get());
    return out;
}

GameObject* Runtime::FindWithTag(std::string_view tag) const {
    for (auto& object : impl_->objects)
        if (object->tag_ == tag && !object->destroyRequested_ && object->activeInHierarchy())
            return object.get();
    return nullptr;
}

GameObject* Runtime::Find(std::string_view name) const {
    for (auto& object : impl_->objects)
        if (object->name_ == name && !object->destroyRequested_ && object->activeInHierarchy())
            return object.get();
    return nullptr;
}

// Unlike the searches, this includes inactive and dying objects; the destructor needs them all.
std::vector<GameObject*> Runtime::Roots() const {
    std::vector<GameObject*> out;
    for (auto& object : impl_->objects)
        if (!object->parent_) out.push_back(object.get());
    return out;
}

std::vector<GameObject*> Runtime::AllObjects() const {
    std::vector<GameObject*> out;
    out.reserve(impl_->objects.size());
    for (auto& object : impl_->objects)
        out.push_back(object.get());
    return out;
}

// ---------------------------------------------------------------------------------------------
// Destruction.

void Runtime::Impl::ApplyDestroys() {
    // Callbacks run by DestroyBatch() may queue more objects, so the queue is taken over whole and
    // the loop repeats until it stays empty.
    while (!pendingDestroy.empty()) {
        auto batch = std::move(pendingDestroy);
        pendingDestroy.clear();
        std::vector<GameObject*> roots;
        // A queued object may already have gone with its parent in an earlier batch; its Ref is
        // then empty and is skipped.
        for (auto& ref : batch)
            if (GameObject* o = ref.get()) roots.push_back(o);
        DestroyBatch(roots);
    }
}

static void CollectSubtree(GameObject* object, std::unordered_set<GameObject*>& seen,
                           std::vector<GameObject*>& out) {
    // When a batch names both an object and its descendant, the second visit stops here, so each
    // object is listed once.
    if (!seen.insert(object).second) return;
    out.push_back(object);
    for (auto* child : object->children())
        CollectSubtree(child, seen, out);
}

void Runtime::Impl::DestroyBatch(const std::vector<GameObject*>& roots) {
    if (roots.empty()) return;
    BusyScope busyScope(rt);
    // Callbacks run before the roots are visited again, so they are also held as Refs that can be
    // tested then.
    std::vector<Ref<GameObject>> rootRefs(roots.begin(), roots.end());
    std::unordered_set<GameObject*> seen;
    std::vector<GameObject*> order;
    for (auto* root : roots)
        CollectSubtree(root, seen, order);
    for (auto* object : order) {
        object->destroyRequested_ = true;
        // The size is read again on each pass because a callback may add components, which can
        // reallocate the vector and would break iterators.
        for (size_t k = 0; k < object->components_.size(); ++k) {
            Component* c = object->components_[k].get();
            // OnDisable answers an earlier OnEnable, and OnDestroy an earlier Awake, so a
            // component that never woke gets neither. Each flag is cleared before its call so that
            // re-entry cannot repeat it.
            if (c->onEnableCalled_) {
                c->onEnableCalled_ = false;
                Guarded("OnDisable of " + TypeName(*c), object, [&] { c->OnDisable(); });
            }
            if (c->awoken_) {
                c->awoken_ = false;
                Guarded("OnDestroy of " + TypeName(*c), object, [&] { c->OnDestroy(); });
            }
        }
    }
    // The callbacks may have moved objects around: take the subtrees as they are now.
    seen.clear();
    order.clear();
    for (auto& ref : rootRefs)
        if (GameObject* root = ref.get()) {
            // A surviving parent would otherwise keep a pointer to a freed child.
            if (root->parent_) std::erase(root->parent_->children_, root);
            root->parent_ = nullptr;
            CollectSubtree(root, seen, order);
        }
    std::unordered_set<const Component*> dying;
    for (auto* object : order)
        for (auto& c : object->components_)
            dying.insert(c.get());
    DropOwners(dying);
    std::erase_if(objects,
                  [&](const std::unique_ptr<GameObject>& o) { return seen.count(o.get()); });
}

// ---------------------------------------------------------------------------------------------
// Scenes.

void Runtime::RegisterScene(std::string name, SceneFactory factory) {
    impl_->scenes[std::move(name)] = std::move(factory);
}

bool Runtime::HasScene(std::string_view name) const {
    return impl_->scenes.find(name) != impl_->scenes.end();
}

void Runtime::LoadScene(std::string_view name) {
    if (!HasScene(name)) {
        log_.Error("LoadScene: unknown scene \"" + std::string(name) + "\"");
        return;
    }
    // One name is kept, so the last of several requests in a frame wins.
    pendingScene_ = std::string(name);
    if (impl_->busy == 0 && !inFrame_) {
        BusyScope apply(*this);  // applies it on leaving
    }
}

void Runtime::ApplySceneLoad(const std::string& name) {
    impl_->LoadSceneNow(name);
}

void Runtime::Impl::LoadSceneNow(const std::string& name) {
    auto it = scenes.find(name);
    if (it == scenes.end()) return;
    // Copied for the same reason as in Instantiate(): the scene may be registered again while it
    // builds.
    SceneFactory factory = it->second;
    BusyScope busyScope(rt);
    // Earlier requests go first, then the roots that do not survive, then whatever their callbacks
    // queued, all before the new scene is built.
    ApplyDestroys();
    std::vector<GameObject*> doomed;
    for (auto& object : objects)
        if (!object->parent_ && !object->surviveSceneLoad_) doomed.push_back(object.get());
    DestroyBatch(doomed);
    ApplyDestroys();
    rt.activeScene_ = name;
    {
        BuildScope buildScope(rt);
        Guarded("scene \"" + name + "\"", nullptr, [&] { factory(rt); });
    }
    // Listeners may add or remove listeners. The ids are fixed first and looked up again one by
    // one, so a removed listener is skipped and a new one waits for the next load.
    std::vector<int> ids;
    for (auto& [id, listener] : sceneListeners)
        ids.push_back(id);
    for (int id : ids) {
        auto found = sceneListeners.find(id);
        if (found == sceneListeners.end()) continue;
        auto listener = found->second;
        Guarded("scene-loaded listener", nullptr, [&] { listener(name); });
    }
}

int Runtime::AddSceneLoadedListener(std::function<void(const std::string&)> listener) {
    int id = impl_->nextListenerId++;
    impl_->sceneListeners[id] = std::move(listener);
    return id;
}

void Runtime::RemoveSceneLoadedListener(int id) {
    impl_->sceneListeners.erase(id);
}

// Applies what was queued while game code ran, once the outermost callback outside a frame
// has returned. A scene that loads a scene while it builds gets a bounded number of rounds.
void Runtime::Impl::EndBusy() {
    // The count always drops. Queued work is left alone while an outer callback runs, inside a
    // frame, which applies it itself, during another drain and during teardown.
    if (--busy > 0 || rt.inFrame_ || draining || shuttingDown) return;
    if (pendingDestroy.empty() && rt.pendingScene_.empty()) return;
    draining = true;
    ++busy;
    for (int round = 0;; ++round) {
        ApplyDestroys();
        if (rt.pendingScene_.empty()) break;
        // Rounds 0 to 15 may each load a scene, so the seventeenth request in a row is dropped.
        if (round == 16) {
            rt.log_.Error("LoadScene: scenes keep loading scenes; stopped at \"" +
                          rt.pendingScene_ + "\"");
            rt.pendingScene_.clear();
            break;
        }
        LoadSceneNow(std::exchange(rt.pendingScene_, {}));
    }
    --busy;
    draining = false;
}

// ---------------------------------------------------------------------------------------------
// Frames.

int Runtime::AddFrameHook(FramePhase phase, std::function<void()> hook) {
    auto entry = std::make_shared<FrameHookEntry>();
    entry->id = impl_->nextHookId++;
    entry->phase = phase;
    entry->fn = std::move(hook);
    impl_->hooks.push_back(entry);
    return entry->id;
}

void Runtime::RemoveFrameHook(int id) {
    auto& hooks = impl_->hooks;
    // Hooks are only marked while RunHooks() walks the list by index; erasing one then would shift
    // the rest. The outermost RunHooks() erases them when it ends.
    for (auto& hook : hooks)
        if (hook->id == id) hook->removed = true;
    if (impl_->hookDepth == 0) std::erase_if(hooks, [](const auto& hook) { return hook->removed; });
}

void Runtime::Impl::RunHooks(FramePhase phase) {
    ++hookDepth;
    // Hooks added during this pass are not run by it, but one added for a later phase still runs
    // in the same frame.
    size_t count = hooks.size();
    for (size_t i = 0; i < count; ++i) {
        // Holding the entry keeps it alive if a hook adds another and the vector reallocates.
        std::shared_ptr<FrameHookEntry> hook = hooks[i];
        if (hook->removed || hook->phase != phase || !hook->fn) continue;
        Guarded("frame hook", nullptr, [&] { hook->fn(); });
    }
    if (--hookDepth == 0) std::erase_if(hooks, [](const auto& hook) { return hook->removed; });
}

void Runtime::Frame() {
    if (inFrame_) {
        log_.Error("Frame: called inside a frame; ignored");
        return;
    }
    Impl& m = *impl_;
    BusyScope busy(*this);
    double now = clock_->Now() - m.origin;
    // If the clock steps back, time stands still: with time at 2.0 and a reading of 1.9, the delta
    // is 0 and time stays 2.0.
    deltaTime_ = std::max(0.0, now - time_);
    time_ = std::max(time_, now);
    ++frameCount_;
    inFrame_ = true;
    m.RunHooks(FramePhase::Input);
    m.RunHooks(FramePhase::BeforeUpdate);
    m.Flush();
    m.StartPhase();
    m.UpdatePhase();
    m.Flush();
    m.TaskPhase();
    m.Flush();
    m.InvokePhase();
    m.Flush();
    m.RunHooks(FramePhase::AfterUpdate);
    m.Flush();
    // Destructions and the scene load come before the Render hooks, so those see the new state.
    m.ApplyDestroys();
    if (!pendingScene_.empty()) {
        m.LoadSceneNow(std::exchange(pendingScene_, {}));
        m.ApplyDestroys();  // second copies that removed themselves in Awake
    }
    m.RunHooks(FramePhase::Render);
    input_.EndFrame();
    // Cleared before the busy scope ends, so that its exit can apply what Render hooks or the new
    // scene queued.
    inFrame_ = false;
}

void Runtime::Advance(double seconds) {
    auto* sim = dynamic_cast<SimClock*>(clock_.get());
    if (!sim) {
        log_.Error("Advance: needs a simulated clock");
        return;
    }
    if (inFrame_) {
        log_.Error("Advance: called inside a frame; ignored");
        return;
    }
    if (!(seconds > 0)) return;
    double interval = options_.frameInterval;
    double start = sim->Now();
    // The small subtraction absorbs rounding: a quotient of 3.0000000001 gives 3 steps, not 4.
    auto steps = static_cast<uint64_t>(std::ceil(seconds / interval - 1e-9));
    for (uint64_t k = 1; k <= steps; ++k) {
        // Targets are counted from the start so that rounding does not add up, and the last lands
        // on the exact end. An interval of 0.25 and 0.6 seconds give frames at 0.25, 0.5 and 0.6.
        double target = k == steps ? start + seconds : start + static_cast<double>(k) * interval;
        sim->Advance(target - sim->Now());
        Frame();
    }
}

void Runtime::Run(const std::function<bool()>& keepRunning) {
    auto* sim = dynamic_cast<SimClock*>(clock_.get());
    double interval = options_.frameInterval;
    double next = clock_->Now();
    while (keepRunning()) {
        if (sim) {
            Advance(interval);
            continue;
        }
        Frame();
        next += interval;
        double now = clock_->Now();
        // With an interval of 0.1 and next at 1.0, a clock at 1.05 keeps the schedule and the next
        // frame is due at 1.1; a clock at 1.3 restarts the schedule from 1.3.
        if (next < now - interval) next = now;  // fell behind: do not try to catch up
        if (next > now) std::this_thread::sleep_for(std::chrono::duration<double>(next - now));
    }
}

}  // namespace pendrix
