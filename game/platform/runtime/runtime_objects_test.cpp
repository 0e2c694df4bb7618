// Objects, components, templates, destruction, tags, scenes and per-runtime statics.
#include <gtest/gtest.h>

#include "platform/engine.h"

namespace pendrix {
namespace {

// Writes each callback to a shared journal as "<who>.<callback>".
struct Recorder : Component {
    // Not owned. It is null until AddRecorder() sets it, so a callback that ran earlier would be
    // missing from the journal.
    std::vector<std::string>* journal = nullptr;
    std::string who;
    int builderField = 0;
    // Starts at -1 rather than 0, so a component that never woke can be told from one that woke
    // before the builder set builderField.
    int seenInAwake = -1;
    void Note(const char* what) {
        if (journal) journal->push_back(who + "." + what);
    }
    void Awake() override {
        seenInAwake = builderField;
        Note("Awake");
    }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
};

// Fills in the fields after AddComponent(), which works because Awake waits for a flush or for the
// end of the build.
Recorder& AddRecorder(GameObject& o, std::vector<std::string>& journal, std::string who) {
    auto& r = o.AddComponent<Recorder>();
    r.journal = &journal;
    r.who = std::move(who);
    return r;
}

TEST(RuntimeObjects, LifecycleOrderAndActivity) {
    std::vector<std::string> j;  // outlives the runtime, whose teardown calls OnDestroy
    Runtime rt(RuntimeOptions::Simulated());
    auto& obj = rt.CreateObject("a");
    AddRecorder(obj, j, "a");
    EXPECT_TRUE(j.empty()) << "Awake waits for a flush outside a build";
    rt.Frame();
    rt.Frame();
    // The first frame yields the first four entries; the second adds just an Update, since Awake,
    // OnEnable and Start are not repeated.
    EXPECT_EQ(
        j, (std::vector<std::string>{"a.Awake", "a.OnEnable", "a.Start", "a.Update", "a.Update"}));
    j.clear();
    obj.SetActive(false);
    rt.Frame();
    obj.SetActive(true);
    rt.Frame();
    // The frame run while the object was inactive adds no Update, and switching it back on calls
    // OnEnable without a second Awake or Start.
    EXPECT_EQ(j, (std::vector<std::string>{"a.OnDisable", "a.OnEnable", "a.Update"}));

    // An inactive object's component is not awoken until the object is activated.
    j.clear();
    auto& hidden = rt.CreateObject("h");
    hidden.SetActive(false);
    AddRecorder(hidden, j, "h");
    rt.Frame();
    EXPECT_EQ(std::count(j.begin(), j.end(), "h.Awake"), 0);
    hidden.SetActive(true);
    // No frame runs between activation and this check, so SetActive(true) itself must have woken
    // the component.
    EXPECT_EQ(std::count(j.begin(), j.end(), "h.Awake"), 1);
}

TEST(RuntimeObjects, AwakeSeesFieldsSetByTheBuilder) {
    std::vector<std::string> j;  // outlives the runtime, whose teardown calls OnDestroy
    Runtime rt(RuntimeOptions::Simulated());
    rt.RegisterTemplate("Banner", [&](Runtime& r, GameObject* parent) -> GameObject& {
        auto& o = r.CreateObject("Banner", parent);
        auto& rec = AddRecorder(o, j, "banner");
        rec.builderField = 7;  // set after AddComponent, before the factory returns
        return o;
    });
    rt.RegisterScene("Menu", [&](Runtime& r) {
        auto& o = r.CreateObject("menu");
        auto& rec = AddRecorder(o, j, "menu");
        rec.builderField = 3;
        // Still inside the factory: the component exists, but its Awake is held back until the
        // build ends.
        EXPECT_TRUE(j.empty());
    });
    // Outside a frame the load finishes before the call returns, so the object can be looked up on
    // the next line.
    rt.LoadScene("Menu");
    auto* menu = rt.Find("menu")->GetComponent<Recorder>();
    EXPECT_EQ(menu->seenInAwake, 3);

    // The same rule for templates, this time with a parent that already exists outside any build.
    auto& parent = rt.CreateObject("canvas");
    GameObject* banner = rt.Instantiate("Banner", &parent);
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->parent(), &parent);
    EXPECT_EQ(banner->GetComponent<Recorder>()->seenInAwake, 7)
        << "Awake ran by the end of Instantiate";

    EXPECT_EQ(rt.Instantiate("NoSuchThing"), nullptr);
    EXPECT_TRUE(rt.log().Contains("unknown template \"NoSuchThing\""));
}

TEST(RuntimeObjects, DestroyIsAppliedAtTheEndOfTheFrame) {
    std::vector<std::string> j;  // outlives the runtime, whose teardown calls OnDestroy
    Runtime rt(RuntimeOptions::Simulated());
    auto& victim = rt.CreateObject("victim");
    AddRecorder(victim, j, "victim");
    auto& child = rt.CreateObject("child", &victim);
    AddRecorder(child, j, "child");
    // Refs can be tested after their targets are gone, which the plain references above cannot.
    Ref<Recorder> victimRef = victim.GetComponent<Recorder>();
    Ref<GameObject> childRef = &child;

    struct Killer : Component {
        Ref<GameObject> target;
        bool sawTargetAfterDestroy = false;
        void Update() override {
            if (!target) return;
            runtime().Destroy(*target);
            // Read in the same Update, right after the request: the object must still exist but
            // already be marked.
            sawTargetAfterDestroy = static_cast<bool>(target) && target->destroyRequested();
            target.reset();
        }
    };
    auto& killer = rt.CreateObject("killer").AddComponent<Killer>();
    killer.target = &victim;
    // Gets Awake and OnEnable out of the way before the journal is cleared, so the expected list
    // begins with Start.
    rt.FlushPendingAwake();
    j.clear();
    rt.Frame();
    EXPECT_TRUE(killer.sawTargetAfterDestroy) << "still there for the rest of the frame";
    EXPECT_FALSE(victimRef);
    EXPECT_FALSE(childRef);
    // Parent first; the victim's Update ran in the frame, before the killer's.
    EXPECT_EQ(j, (std::vector<std::string>{"victim.Start", "child.Start", "victim.Update",
                                           "child.Update", "victim.OnDisable", "victim.OnDestroy",
                                           "child.OnDisable", "child.OnDestroy"}));

    // Outside a frame it is applied at once.
    Ref<GameObject> other = &rt.CreateObject("other");
    // No frame or callback is running here, so the Ref must be empty as soon as the call returns.
    rt.Destroy(*other);
    EXPECT_FALSE(other);
}

TEST(RuntimeObjects, TagSearchIsInCreationOrderAndSkipsInactiveAndDying) {
    Runtime rt(RuntimeOptions::Simulated());
    std::vector<GameObject*> made;
    for (auto name : {"c", "a", "b", "d", "e"}) {
        auto& o = rt.CreateObject(name);
        o.SetTag("Player");
        made.push_back(&o);
    }
    // Carries another tag and must not turn up in the results.
    rt.CreateObject("x").SetTag("Speaker");
    // Makes a a child of c, so that destroying c must also hide a from the search.
    made[1]->SetParent(made[0]);  // reparenting keeps the creation order
    made[3]->SetActive(false);
    struct DestroyInUpdate : Component {
        std::vector<std::string> seen;
        void Update() override {
            // FindWithTag() returns c, the first one made. Destroy() marks c and a at once, so the
            // search on the next line passes them over although both still exist.
            runtime().Destroy(*runtime().FindWithTag("Player"));
            for (auto* o : runtime().FindObjectsWithTag("Player"))
                seen.push_back(o->name());
        }
    };
    auto& probe = rt.CreateObject("probe").AddComponent<DestroyInUpdate>();
    rt.Frame();
    EXPECT_EQ(probe.seen, (std::vector<std::string>{"b", "e"}))
        << "c (and its child a) are being destroyed, d is inactive";
}

struct Singleton : Component {
    // A static member, yet each runtime has its own value, so using it needs a current runtime.
    static inline PerRuntime<Ref<Singleton>> instance;
    void Awake() override {
        // A later copy finds the first one registered and removes itself without touching the
        // instance. Its destruction is queued, since Awake is a callback.
        if (instance->get() && instance->get() != this) {
            runtime().Destroy(gameObject());
            return;
        }
        instance = this;
        runtime().DontDestroyOnLoad(gameObject());
    }
};

TEST(RuntimeObjects, SceneLoadKeepsSurvivorsAndDestroysTheRest) {
    std::vector<std::string> j;  // outlives the runtime, whose teardown calls OnDestroy
    Runtime rt(RuntimeOptions::Simulated());
    int loads = 0;
    std::string lastLoaded;
    rt.AddSceneLoadedListener([&](const std::string& name) {
        ++loads;
        lastLoaded = name;
    });
    auto build = [&](const char* scene) {
        // The scene name is captured by value because the parameter is gone by the time the
        // factory runs; the journal is captured by reference and outlives the runtime.
        return [&, scene](Runtime& r) {
            auto& keeper = r.CreateObject("GameEngine");
            keeper.AddComponent<Singleton>();
            r.CreateObject("keeperChild", &keeper);
            AddRecorder(r.CreateObject(std::string("screen-") + scene), j, scene);
        };
    };
    rt.RegisterScene("Menu", build("Menu"));
    rt.RegisterScene("Game", build("Game"));
    rt.LoadScene("Menu");
    Ref<GameObject> keeper = rt.Find("GameEngine");
    ASSERT_TRUE(keeper);

    struct LoadGame : Component {
        // Sits on an object of the Menu scene, so the load it asks for destroys it and it cannot
        // ask again.
        void Update() override { runtime().LoadScene("Game"); }
    };
    rt.Find("screen-Menu")->AddComponent<LoadGame>();
    // This one frame runs the Update that asks, destroys the old scene, builds the new one and
    // removes the second Singleton. Together with the first load, that makes two listener calls.
    rt.Frame();
    EXPECT_EQ(rt.activeScene(), "Game");
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(lastLoaded, "Game");
    EXPECT_EQ(rt.Find("screen-Menu"), nullptr);
    ASSERT_NE(rt.Find("screen-Game"), nullptr);
    EXPECT_TRUE(keeper) << "the first GameEngine survives";
    EXPECT_NE(keeper->FindChild("keeperChild"), nullptr) << "with its children";
    EXPECT_EQ(rt.FindObjectsOfType<Singleton>().size(), 1u) << "the second copy destroyed itself";
    {
        // Outside a frame no runtime is current, so reading the instance needs a scope.
        Runtime::Scope scope(rt);
        EXPECT_EQ(Singleton::instance->get(), keeper->GetComponent<Singleton>());
    }
    auto menuDestroyed = std::find(j.begin(), j.end(), "Menu.OnDestroy");
    auto gameAwake = std::find(j.begin(), j.end(), "Game.Awake");
    EXPECT_LT(menuDestroyed, gameAwake) << "the old scene goes before the new one is built";
    EXPECT_LT(std::find(j.begin(), j.end(), "Menu.Update"), menuDestroyed)
        << "the load waited for the end of the frame that asked for it";

    // A failed load is logged and leaves the active scene as it was.
    rt.LoadScene("Nowhere");
    EXPECT_EQ(rt.activeScene(), "Game");
    EXPECT_TRUE(rt.log().Contains("unknown scene \"Nowhere\""));
}

TEST(RuntimeObjects, PerRuntimeStaticsAreSeparate) {
    // One variable shared by both runtimes; the values must still be kept apart.
    static PerRuntime<int> counter;
    Runtime a(RuntimeOptions::Simulated());
    Runtime b(RuntimeOptions::Simulated());
    {
        Runtime::Scope scope(a);
        counter = 41;
        {
            Runtime::Scope inner(b);
            // Runtime b starts from its own 0 although a already holds 41.
            EXPECT_EQ(counter.get(), 0);
            counter = 5;
        }
        EXPECT_EQ(counter.get(), 41);
    }
    struct Bump : Component {
        void Update() override { ++counter.get(); }
    };
    // The component lives in a only. Frame() makes its own runtime current, so a's value goes from
    // 41 to 42 and b's stays at 5.
    a.CreateObject("x").AddComponent<Bump>();
    a.Frame();
    b.Frame();
    Runtime::Scope sa(a);
    EXPECT_EQ(counter.get(), 42);
    // Opened while the scope on a is still alive, so the innermost one decides and b is current at
    // the end.
    Runtime::Scope sb(b);
    EXPECT_EQ(counter.get(), 5);
    EXPECT_EQ(Runtime::CurrentOrNull(), &b);
}

TEST(RuntimeObjects, HooksRunInPhaseAndInsertionOrder) {
    Runtime rt(RuntimeOptions::Simulated());
    std::vector<std::string> order;
    // Added first but expected last: the phase decides before the order of insertion does.
    rt.AddFrameHook(FramePhase::Render, [&] { order.push_back("render"); });
    rt.AddFrameHook(FramePhase::BeforeUpdate, [&] { order.push_back("ui"); });
    rt.AddFrameHook(FramePhase::Input, [&] {
        order.push_back("input");
        // Pressing in the Input phase lets the BeforeUpdate hook below see the press in the same
        // frame.
        rt.input().SetPointer({1, 2}, true);
    });
    int removed = rt.AddFrameHook(FramePhase::BeforeUpdate, [&] { order.push_back("gone"); });
    rt.AddFrameHook(FramePhase::BeforeUpdate, [&] {
        order.push_back(rt.input().GetMouseButtonDown(0) ? "net+pressed" : "net");
    });
    rt.AddFrameHook(FramePhase::AfterUpdate, [&] { order.push_back("after"); });
    struct U : Component {
        std::vector<std::string>* order;
        void Update() override { order->push_back("update"); }
    };
    rt.CreateObject("u").AddComponent<U>().order = &order;
    // Removed before any frame runs, so "gone" must not appear in the list.
    rt.RemoveFrameHook(removed);
    rt.Frame();
    EXPECT_EQ(order, (std::vector<std::string>{"input", "ui", "net+pressed", "update", "after",
                                               "render"}));
    // The end of the frame clears the press but not the held state, so the next check still finds
    // the button down.
    EXPECT_FALSE(rt.input().GetMouseButtonDown(0)) << "a press lasts one frame";
    EXPECT_TRUE(rt.input().GetMouseButton(0));
}

TEST(RuntimeObjects, AFaultEndsOnlyThatStep) {
    Runtime rt(RuntimeOptions::Simulated());
    struct Faulty : Component {
        int updates = 0;
        void Update() override {
            // Throws in the first Update only. The count is raised before the throw, so reaching 2
            // shows that the component was updated again after its fault.
            if (++updates == 1) throw std::runtime_error("missing object");
        }
    };
    auto& f = rt.CreateObject("f").AddComponent<Faulty>();
    auto& g = rt.CreateObject("g").AddComponent<Faulty>();
    rt.Frame();
    rt.Frame();
    EXPECT_EQ(f.updates, 2);
    // g comes after f in the loop, so its count also shows that a fault in f does not cut the
    // phase short.
    EXPECT_EQ(g.updates, 2);
    EXPECT_TRUE(rt.log().Contains("error: Update of "));
    EXPECT_TRUE(rt.log().Contains("on 'f' failed: missing object"));
}

}  // namespace
}  // namespace pendrix
