// The engine runtime as the game sees it: objects with components, scenes, templates, timed tasks
// and delayed calls, the clock, the preference store, settings, the diagnostic log, textures,
// sprites, input, the camera and 2D point queries.
//
// Threading and lifetime: a Runtime and everything it owns belong to the one thread that runs its
// frames. Several runtimes may live in one process (tests, bots); each frame of a runtime makes it
// the "current" one for that thread, so class-wide game references (PerRuntime<T>) resolve to it.
// Objects and components are owned by the runtime; hold them across frames through Ref<T>, which
// turns empty when the target is destroyed.
#pragma once

#include <coroutine>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/engine/math.h"
#include "platform/engine/task.h"
#include "platform/engine/texture.h"

namespace pendrix {

class Runtime;
class GameObject;
class Component;

// ---------------------------------------------------------------------------------------------
// Lifetime-checked references.

// Every object and component carries a token that dies with it; a Ref watches that token.
using LifetimeToken = std::shared_ptr<const int>;

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : ptr_(target) {
        if (target) token_ = target->lifetimeToken();
    }
    T* get() const { return token_.expired() ? nullptr : ptr_; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() { *this = Ref(); }
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

  private:
    T* ptr_ = nullptr;
    std::weak_ptr<const int> token_;
};

// ---------------------------------------------------------------------------------------------
// Components.

class Component {
  public:
    virtual ~Component();
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // Lifecycle. Awake and OnEnable run after the build that added the component (a scene or
    // template factory) has finished, so fields set by the builder are in place; Start runs
    // before the component's first Update. OnDestroy runs when the destruction is applied.
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

    GameObject& gameObject() const { return *object_; }
    Runtime& runtime() const;
    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    // Enabled and its object active in the hierarchy.
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;

    // Timed tasks: started under a name; every task started under a name stops with
    // StopTask(name) on this component. The task runs at once up to its first co_await. Tasks
    // die with the component and pause while its object is inactive (a wait that ran out while
    // paused resumes on the first frame the object is active again). An exception thrown by a
    // task is logged as an error line and ends that task only.
    void StartTask(std::string name, Task task);
    void StopTask(std::string_view name);
    void StopAllTasks();
    bool IsTaskRunning(std::string_view name) const;

    // Delayed calls by name: fn runs once, `delay` seconds from now (on the frame whose time
    // reaches it; calls due in the same frame run in order of their time). They fire while the
    // object is inactive too, and die with the component. CancelInvoke(name) cancels every
    // pending call of that name.
    void Invoke(std::string name, double delay, std::function<void()> fn);
    void CancelInvoke(std::string_view name);
    void CancelInvoke();
    bool IsInvoking(std::string_view name) const;

    const LifetimeToken& lifetimeToken() const { return token_; }

  protected:
    Component() = default;

  private:
    friend class GameObject;
    friend class Runtime;
    GameObject* object_ = nullptr;
    bool enabled_ = true;
    bool attached_ = false;  // its first lifecycle flush has happened
    bool awoken_ = false;
    bool started_ = false;
    bool onEnableCalled_ = false;
    LifetimeToken token_ = std::make_shared<const int>(0);
};

// ---------------------------------------------------------------------------------------------
// Objects. Position and scale are local to the parent. The world is the screen's reference
// space: 1 unit = 1 reference pixel, origin at the screen centre, y up (see Screen).

class GameObject {
  public:
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    Vec3 localPosition{0, 0, 0};
    Vec3 localScale{1, 1, 1};
    // Collider layer (0..31), for Physics2D layer masks.
    int layer = 0;
    // Draw order among root objects (higher on top); children draw after their parent, in order.
    int sortingOrder = 0;

    uint64_t id() const { return id_; }
    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string tag) { tag_ = std::move(tag); }

    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void SetActive(bool on);

    GameObject* parent() const { return parent_; }
    const std::vector<GameObject*>& children() const { return children_; }
    // Keeps the local position and scale; nullptr makes it a root.
    void SetParent(GameObject* parent);
    // The direct child with this name, or a path "a/b/c" of names.
    GameObject* FindChild(std::string_view path) const;

    Vec3 WorldPosition() const;
    Vec3 WorldScale() const;
    void SetWorldPosition(Vec3 world);
    // World point into this object's local space (inverse of position and scale).
    Vec3 InverseTransformPoint(Vec3 world) const;

    template <class T, class... Args>
    T& AddComponent(Args&&... args) {
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        Attach(std::move(owned));
        return ref;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    Runtime& runtime() const { return *runtime_; }
    // Destroy has been requested (it is applied at the end of the frame).
    bool destroyRequested() const { return destroyRequested_; }
    const LifetimeToken& lifetimeToken() const { return token_; }

  private:
    friend class Runtime;
    GameObject(Runtime& runtime, uint64_t id, std::string name);
    void Attach(std::unique_ptr<Component> component);

    Runtime* runtime_;
    uint64_t id_;
    std::string name_;
    std::string tag_;
    bool active_ = true;
    bool destroyRequested_ = false;
    bool surviveSceneLoad_ = false;
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    LifetimeToken token_ = std::make_shared<const int>(0);
};

template <class T>
T* Component::GetComponent() const {
    return object_->GetComponent<T>();
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto* child : children_)
        if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponentsInChildren(bool includeInactive) const {
    std::vector<T*> out;
    if (!includeInactive && !activeInHierarchy()) return out;
    for (auto& c : components_)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    for (auto* child : children_) {
        auto more = child->GetComponentsInChildren<T>(includeInactive);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// World-space display and hit testing.

// Shows a sprite in the world, centred on its object (the sprite's pivot at the object's
// position), size = sprite rect / pixelsPerUnit × world scale.
class SpriteRenderer : public Component {
  public:
    std::shared_ptr<Sprite> sprite;
    Color color{1, 1, 1, 1};
};

// An axis-aligned box for point queries, in the object's local units, centred at offset.
class BoxCollider2D : public Component {
  public:
    Vec2 size{1, 1};
    Vec2 offset{0, 0};
    bool Contains(Vec2 world) const;
};

// ---------------------------------------------------------------------------------------------
// Clock: the runtime's source of time, in seconds.

class Clock {
  public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

class RealClock : public Clock {
  public:
    RealClock();
    double Now() const override;

  private:
    double origin_;
};

// A clock that only moves when told to: a 60-second turn runs in milliseconds.
class SimClock : public Clock {
  public:
    double Now() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

  private:
    double now_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Diagnostic log. One call writes one line: control characters in values are escaped.
// Registered secrets are masked in every line before it reaches any sink.

class Log {
  public:
    using Sink = std::function<void(bool isError, const std::string& line)>;
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    void Line(std::string_view text);
    void Error(std::string_view text);
    // A line for the log file, the sinks and lines() but not the terminal: figures a player
    // does not need to see as they come (the voice link's statistics).
    void Detail(std::string_view text);
    // Returns an id for RemoveSink.
    int AddSink(Sink sink);
    void RemoveSink(int id);
    // Writes every line to this file as well (appending); empty path stops it.
    void SetFile(const std::filesystem::path& path);
    void SetStderr(bool on) { stderr_ = on; }
    // Put before every line written to stderr (several clients in one process).
    void SetPrefix(std::string prefix) { prefix_ = std::move(prefix); }
    // Every occurrence is masked; secrets shorter than 8 characters are ignored.
    void AddSecret(std::string secret);
    // The lines written so far (at least the last 10,000), for tests; error lines start with
    // "error: ".
    const std::vector<std::string>& lines() const { return lines_; }
    bool Contains(std::string_view text) const;

  private:
    void Write(bool isError, std::string_view text, bool toTerminal = true);
    std::map<int, Sink> sinks_;
    int nextSink_ = 1;
    bool stderr_ = true;
    std::string prefix_;
    std::filesystem::path file_;
    std::shared_ptr<std::FILE> fileHandle_;
    std::vector<std::string> secrets_;
    std::vector<std::string> lines_;
};

// Escapes control characters so that `text` fits on one line.
std::string EscapeForLog(std::string_view text);

// The current runtime's log (stderr when no runtime is current).
void LogLine(std::string_view text);
void LogError(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Preference store: int, float and string by key, one file in the profile folder. Every write
// is durable and atomic (temp file, fsync, rename). A key never written reads 0 or "". A
// damaged file is logged, set aside as "<file>.damaged" and replaced by an empty store.

class Preferences {
  public:
    // Empty path: kept in memory only.
    explicit Preferences(std::filesystem::path file = {}, Log* log = nullptr);
    int GetInt(std::string_view key, int fallback = 0) const;
    float GetFloat(std::string_view key, float fallback = 0) const;
    std::string GetString(std::string_view key, std::string_view fallback = "") const;
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string_view value);
    bool HasKey(std::string_view key) const;
    void DeleteKey(std::string_view key);
    void DeleteAll();

  private:
    struct Value;
    void Save();
    std::filesystem::path file_;
    Log* log_;
    std::map<std::string, std::shared_ptr<Value>, std::less<>> values_;
};

// A random 128-bit id created once per profile folder ("device-id", 32 hex digits), stable across
// runs. A secret: never log it (the runtime registers it with its log).
std::string LoadOrCreateDeviceId(const std::filesystem::path& profileDir);

// ---------------------------------------------------------------------------------------------
// Deployment settings, declared once (name, default, meaning) in the settings table;
// overridden by "settings.conf" (name=value lines) in the profile folder, then by --name value
// flags.

enum class SettingKind { Text, Integer, Flag };

// A default may name another setting in braces ("http://{api-host}:93/..."): it is expanded
// when read, so overriding the named setting moves the default along.
struct SettingDecl {
    std::string_view name;
    std::string_view defaultValue;
    std::string_view meaning;
    SettingKind kind = SettingKind::Text;
    // Inclusive range of an Integer setting.
    int64_t min = 0;
    int64_t max = 0;
};

const SettingDecl* FindSetting(std::string_view name);

// The profile folder when none is given: $XDG_DATA_HOME/pendrix, else ~/.local/share/pendrix.
std::filesystem::path DefaultProfileDir();

// Every setting the programs know.
std::span<const SettingDecl> SettingsTable();

class Settings {
  public:
    Settings();  // the defaults
    // "" for an undeclared name.
    std::string Get(std::string_view name) const;
    int GetInt(std::string_view name) const;
    bool GetFlag(std::string_view name) const;
    // False (and no change) for an undeclared name or a value outside the setting's kind/range.
    bool Set(std::string_view name, std::string_view value);
    // name=value lines; '#' starts a comment. Unknown names and bad values are logged and
    // ignored. A missing file is no error; false when it exists but cannot be read.
    bool LoadFile(const std::filesystem::path& path, Log* log);
    // --name value / --name=value for declared names (a Flag also alone: --fullscreen); the
    // rest is returned in order. Bad values are collected in errors().
    std::vector<std::string> ParseArgs(const std::vector<std::string>& args);
    const std::vector<std::string>& errors() const { return errors_; }
    static std::string Help();

  private:
    std::map<std::string, std::string, std::less<>> values_;
    std::vector<std::string> errors_;
};

// ---------------------------------------------------------------------------------------------
// Platform facts and system services.

enum class PlatformKind { Linux, Windows, OSX, Android, IPhonePlayer };

class Platform {
  public:
    PlatformKind kind = PlatformKind::Linux;
    std::string deviceModel = "PC";
    // The development environment (the editor) rather than a shipped build.
    bool isEditor = false;
    std::string deviceUniqueIdentifier;
    bool keepScreenOn = false;
    // Opens a link with the system's handler (xdg-open where present); tests replace it.
    std::function<void(const std::string& url)> openURL;
    // Only http:, https: and mailto: links without spaces or control characters are passed on;
    // xdg-open gets the link as one argument, never through a shell.
    void OpenURL(const std::string& url);
};

// ---------------------------------------------------------------------------------------------
// Screen, camera and input. Screen coordinates are window pixels, origin bottom-left, y up.
// The reference resolution is scaled uniformly into the window and centred (letterbox).

class Screen {
  public:
    static constexpr float kReferenceWidth = 1334;
    static constexpr float kReferenceHeight = 750;
    int width = 1334;
    int height = 750;
    float Scale() const;
    // Window pixels to world (= reference space, origin at the centre).
    Vec2 ScreenToWorld(Vec2 screen) const;
    Vec2 WorldToScreen(Vec2 world) const;
};

// The main camera: shows the reference space; converts like the screen.
class Camera {
  public:
    explicit Camera(const Screen& screen) : screen_(&screen) {}
    Vec3 ScreenToWorldPoint(Vec2 screen) const;

  private:
    const Screen* screen_;
};

// SelectAll is Ctrl+A.
enum class Key { None, Enter, Backspace, Escape, Tab, Left, Right, Up, Down, SelectAll };

// The primary pointer (mouse button 0 or the first touch), keys and typed text. Backends, bots
// and tests feed it; the game reads it. "Down"/"Up"/typed values last one frame.
// One change of the pointer within a frame, in the order the window reported them.
struct PointerStep {
    Vec2 position;
    bool held = false;
    bool pressed = false;   // went down at this step
    bool released = false;  // went up at this step
};

class Input {
  public:
    bool GetMouseButton(int button) const { return button == 0 && pointerHeld_; }
    bool GetMouseButtonDown(int button) const { return button == 0 && pressedThisFrame_; }
    bool GetMouseButtonUp(int button) const { return button == 0 && releasedThisFrame_; }
    Vec2 mousePosition() const { return pointer_; }
    int touchCount() const { return touch_ ? 1 : 0; }
    const std::string& typedText() const { return typed_; }
    bool GetKeyDown(Key key) const;
    // Every key press of this frame in order, repeats included (a held Backspace repeats).
    const std::vector<Key>& keysPressed() const { return keys_; }
    float scrollDelta() const { return scroll_; }
    // Every pointer change of this frame: a burst of taps that arrived between two frames is
    // all here, not only its end state.
    const std::vector<PointerStep>& pointerSteps() const { return steps_; }

    // Feeding.
    void SetPointer(Vec2 screen, bool held, bool isTouch = false);
    void TypeText(std::string_view utf8) { typed_ += utf8; }
    void PressKey(Key key) { keys_.push_back(key); }
    void Scroll(float delta) { scroll_ += delta; }
    // Called by the runtime at the end of each frame.
    void EndFrame();

  private:
    Vec2 pointer_{0, 0};
    bool pointerHeld_ = false;
    bool pressedThisFrame_ = false;
    bool releasedThisFrame_ = false;
    bool touch_ = false;
    std::string typed_;
    std::vector<Key> keys_;
    float scroll_ = 0;
    std::vector<PointerStep> steps_;
};

class Physics2D {
  public:
    explicit Physics2D(Runtime& runtime) : runtime_(&runtime) {}
    // The top-most active, enabled collider at the world point whose object's layer is in mask.
    BoxCollider2D* OverlapPoint(Vec2 world, uint32_t layerMask) const;

  private:
    Runtime* runtime_;
};

// ---------------------------------------------------------------------------------------------
// Class-wide game references that live in the current runtime (GameScript::instance, ...).
//   static inline PerRuntime<Ref<GameScript>> instance;
//   GameScript::instance = this;  if (auto* g = GameScript::instance->get()) ...

template <class T>
class PerRuntime {
  public:
    T& get() const;
    operator T&() const { return get(); }
    T* operator->() const { return &get(); }
    PerRuntime& operator=(T value) {
        get() = std::move(value);
        return *this;
    }
};

// ---------------------------------------------------------------------------------------------
// The runtime.

using TemplateFactory = std::function<GameObject&(Runtime&, GameObject* parent)>;
using SceneFactory = std::function<void(Runtime&)>;

struct RuntimeOptions {
    // A RealClock when empty.
    std::shared_ptr<Clock> clock;
    // Where the preference store, device id, settings file and log file live. Empty: memory only,
    // a fresh device id per runtime, no log file.
    std::filesystem::path profileDir;
    // Frame length for Advance() on a simulated clock, and the target of the real loop.
    double frameInterval = 1.0 / 60.0;
    // Also print log lines to stderr.
    bool logToStderr = true;
    // Tag names on the log lines written to stderr (several clients in one process).
    std::string logPrefix;
    // Command-line flags, applied over the profile's settings file (see Settings::ParseArgs);
    // arguments that name no setting are logged.
    std::vector<std::string> args;

    // A headless runtime on a simulated clock that keeps its log off stderr: tests and benches.
    static RuntimeOptions Simulated(
        std::shared_ptr<SimClock> clock = std::make_shared<SimClock>()) {
        RuntimeOptions options;
        options.clock = std::move(clock);
        options.logToStderr = false;
        return options;
    }
};

// Frame order: Input hooks (backends feed Input), BeforeUpdate hooks (network notices and remote
// calls, then UI events), pending Awake/OnEnable, Start, Update of every active component, due
// timed tasks, due delayed calls, AfterUpdate hooks, destructions, a pending scene load, Render
// hooks, end of input frame. Hooks of one phase run in the order they were added.
enum class FramePhase { Input, BeforeUpdate, AfterUpdate, Render };

class Runtime {
  public:
    explicit Runtime(RuntimeOptions options = {});
    // Destroys every object (OnDisable / OnDestroy run), then the tasks, services and statics.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime whose frame is running on this thread (or the one a Scope made current; every
    // runtime call that runs game code makes its runtime current meanwhile). With none current,
    // Current() aborts with a message: a class-wide reference read outside any runtime is a bug.
    static Runtime& Current();
    static Runtime* CurrentOrNull();
    class Scope {
      public:
        explicit Scope(Runtime& runtime);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

      private:
        Runtime* previous_;
    };

    // Objects.
    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
    void RegisterTemplate(std::string name, TemplateFactory factory);
    // A template that the network may create (the player object): creations of any other
    // template that arrive from the room are refused, whatever a peer asks for.
    void RegisterNetworkedTemplate(std::string name, TemplateFactory factory);
    bool HasTemplate(std::string_view name) const;
    bool IsNetworkedTemplate(std::string_view name) const;
    // nullptr (and a log line) for an unknown template. The object is put under parent when the
    // factory did not; unless called inside another build, Awake/OnEnable have run on return.
    GameObject* Instantiate(std::string_view templateName, GameObject* parent = nullptr);
    // Applied at the end of the frame (at once outside a frame and outside any runtime callback);
    // children go too. Applying it: OnDisable then OnDestroy of each component, parent before
    // children; then the tasks and delayed calls of those components end and Refs turn empty.
    void Destroy(GameObject& object);
    // Marks the object to survive scene loads (with its children); it becomes a root.
    void DontDestroyOnLoad(GameObject& object);
    // Components added outside a build get Awake/OnEnable at the next flush: the start of the
    // next frame, after each frame phase, the end of any outermost build, or this call.
    void FlushPendingAwake();
    // Active objects with this tag whose destruction is not requested, in creation order.
    std::vector<GameObject*> FindObjectsWithTag(std::string_view tag) const;
    GameObject* FindWithTag(std::string_view tag) const;
    // The first active object with this name (any depth), in creation order.
    GameObject* Find(std::string_view name) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
    // Root objects in creation order.
    std::vector<GameObject*> Roots() const;
    // Every live object in creation order.
    std::vector<GameObject*> AllObjects() const;

    // Scenes. A load destroys every object not marked to survive, sets activeScene, runs the
    // factory (a build), then tells the listeners. Asked during a frame it happens between
    // frames; outside a frame, at once (after the runtime callback that asked, if any). An
    // unknown name is logged and ignored.
    void RegisterScene(std::string name, SceneFactory factory);
    bool HasScene(std::string_view name) const;
    void LoadScene(std::string_view name);
    const std::string& activeScene() const { return activeScene_; }
    bool sceneLoadPending() const { return !pendingScene_.empty(); }
    // Called after each scene load, with the scene's name.
    int AddSceneLoadedListener(std::function<void(const std::string&)> listener);
    void RemoveSceneLoadedListener(int id);

    // Frames.
    void Frame();
    // Simulated clock only: advances it frame by frame (frameInterval; the last step shorter if
    // needed) and runs each frame.
    void Advance(double seconds);
    // The real loop: frames at frameInterval until keepRunning() returns false.
    void Run(const std::function<bool()>& keepRunning);
    double time() const { return time_; }
    double deltaTime() const { return deltaTime_; }
    uint64_t frameCount() const { return frameCount_; }
    Clock& clock() { return *clock_; }
    bool inFrame() const { return inFrame_; }
    int AddFrameHook(FramePhase phase, std::function<void()> hook);
    void RemoveFrameHook(int id);

    // Services of this runtime.
    Log& log() { return log_; }
    Preferences& prefs() { return *prefs_; }
    Settings& settings() { return settings_; }
    Platform& platform() { return platform_; }
    Screen& screen() { return screen_; }
    Camera& camera() { return camera_; }
    Input& input() { return input_; }
    Physics2D& physics() { return physics_; }
    const std::filesystem::path& profileDir() const { return options_.profileDir; }
    const std::string& deviceId() const { return platform_.deviceUniqueIdentifier; }

    // Storage behind PerRuntime<T>, and typed per-runtime services (backends register theirs).
    template <class T>
    T& Static(const void* key);
    template <class T>
    void SetService(std::shared_ptr<T> service) {
        services_[std::type_index(typeid(T))] = std::move(service);
    }
    template <class T>
    T* GetService() const {
        auto it = services_.find(std::type_index(typeid(T)));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // Internal: used by Component and GameObject.
    struct Impl;
    Impl& impl() { return *impl_; }

  private:
    void ApplySceneLoad(const std::string& name);

    RuntimeOptions options_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Impl> impl_;
    Log log_;
    std::unique_ptr<Preferences> prefs_;
    Settings settings_;
    Platform platform_;
    Screen screen_;
    Camera camera_{screen_};
    Input input_;
    Physics2D physics_{*this};
    std::string activeScene_;
    std::string pendingScene_;
    double time_ = 0;
    double deltaTime_ = 0;
    uint64_t frameCount_ = 0;
    bool inFrame_ = false;
    std::unordered_map<const void*, std::shared_ptr<void>> statics_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
};

template <class T>
T& Runtime::Static(const void* key) {
    auto& slot = statics_[key];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
}

template <class T>
T& PerRuntime<T>::get() const {
    return Runtime::Current().Static<T>(this);
}

// The rule of the game's long-lived single objects: the first live one becomes `slot` and
// survives scene loads; a later copy (a scene loaded again) destroys its whole object. Returns
// false for such a copy. Call it from Awake.
template <class T>
bool KeepSingleInstance(PerRuntime<Ref<T>>& slot, T& self) {
    Ref<T>& current = slot;
    if (current && current.get() != &self) {
        self.runtime().Destroy(self.gameObject());
        return false;
    }
    current = &self;
    self.runtime().DontDestroyOnLoad(self.gameObject());
    return true;
}

template <class T>
T* Runtime::FindObjectOfType(bool includeInactive) const {
    for (auto* object : AllObjects())
        if (includeInactive || object->activeInHierarchy())
            if (auto* t = object->GetComponent<T>()) return t;
    return nullptr;
}

template <class T>
std::vector<T*> Runtime::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    for (auto* object : AllObjects())
        if (includeInactive || object->activeInHierarchy())
            for (auto& c : object->components())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}

}  // namespace pendrix
