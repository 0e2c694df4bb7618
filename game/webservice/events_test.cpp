// Result events: (target, operation) handlers, run in order, changed safely from inside a
// handler, and never calling a destroyed target.

#include <gtest/gtest.h>

#include "platform/engine.h"
#include "webservice/events.h"

namespace pendrix {
namespace {

using Calls = std::vector<std::string>;

struct Listener : Component {
    Calls* calls = nullptr;
    Event<Handler<const std::string&>>* event = nullptr;
    std::string name;

    void Record(const std::string& value) { calls->push_back(name + ":" + value); }
    void Other(const std::string& value) { calls->push_back(name + " other:" + value); }
    void RemoveSelf(const std::string& value) {
        calls->push_back(name + " once:" + value);
        event->Remove(Handler<const std::string&>(this, &Listener::RemoveSelf));
    }
    void AddRecord(const std::string& value) {
        calls->push_back(name + " adds:" + value);
        event->Add(Handler<const std::string&>(this, &Listener::Record));
    }
};

class Events : public ::testing::Test {
  protected:
    Listener& Make(const std::string& name) {
        auto& l = runtime_.CreateObject(name).AddComponent<Listener>();
        l.calls = &calls_;
        l.event = &event_;
        l.name = name;
        return l;
    }
    using H = Handler<const std::string&>;

    Runtime runtime_;
    Runtime::Scope scope_{runtime_};
    Event<H> event_;
    Calls calls_;
};

TEST_F(Events, HandlersRunInOrderTwiceWhenAddedTwiceAndRemoveOneAtATime) {
    event_.Raise("nobody");  // no handler: nothing happens
    Listener& a = Make("a");
    Listener& b = Make("b");
    event_ += H(&a, &Listener::Record);
    event_ += H(&b, &Listener::Record);
    event_ += H(&a, &Listener::Record);
    event_ += H(&a, &Listener::Other);
    event_.Raise("1");
    EXPECT_EQ(calls_, (Calls{"a:1", "b:1", "a:1", "a other:1"}));

    calls_.clear();
    event_ -= H(&a, &Listener::Record);  // one registration: the latest
    event_ -= H(&b, &Listener::Other);   // never added: nothing
    event_.Raise("2");
    EXPECT_EQ(calls_, (Calls{"a:2", "b:2", "a other:2"}));
}

TEST_F(Events, AHandlerMayChangeTheEventThatRunsIt) {
    Listener& a = Make("a");
    Listener& b = Make("b");
    // Registered twice, as a check that failed without a reply leaves it: one reply runs both,
    // and each takes one registration away.
    event_.Add(H(&a, &Listener::RemoveSelf));
    event_.Add(H(&a, &Listener::RemoveSelf));
    event_.Add(H(&b, &Listener::AddRecord));
    event_.Raise("1");
    EXPECT_EQ(calls_, (Calls{"a once:1", "a once:1", "b adds:1"}));
    EXPECT_EQ(event_.count(), 2u);

    calls_.clear();
    event_.Raise("2");
    EXPECT_EQ(calls_, (Calls{"b adds:2", "b:2"}));
}

TEST_F(Events, ADestroyedTargetIsNeverCalled) {
    Listener& a = Make("a");
    Listener& b = Make("b");
    event_.Add(H(&a, &Listener::Record));
    event_.Add(H(&b, &Listener::Record));
    runtime_.Destroy(a.gameObject());
    event_.Raise("1");
    EXPECT_EQ(calls_, (Calls{"b:1"}));
    EXPECT_EQ(event_.count(), 1u);
}

}  // namespace
}  // namespace pendrix
