// Timed tasks, delayed calls and the simulated clock.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/engine.h"

namespace pendrix {
namespace {

// Counts the coroutine frames alive, to see that stopped tasks are really gone.
struct Alive {
    // Points at a counter that must outlive the coroutine frame holding this guard, because the
    // destructor writes through it.
    int* count;
    // Pass the guard around by pointer only: a copy would not count up here, yet its destructor
    // would still count down.
    explicit Alive(int* c) : count(c) { ++*count; }
    ~Alive() { --*count; }
};

struct Host : Component {
    int ticks = 0;
    int alive = 0;
    std::vector<double> wakeTimes;

    // The wait comes before the count, so the first tick falls one full period after the start,
    // not at the start itself.
    Task Ticker(double period) {
        Alive guard(&alive);
        while (true) {
            co_await Seconds(period);
            ++ticks;
        }
    }
    // The first co_await moves the stop out of StartTask's immediate first step and into a step
    // run by the frame loop.
    Task StopsItself() {
        Alive guard(&alive);
        co_await NextFrame();
        // The entry is running at this moment, so it is only marked. Step() notices the mark when
        // the coroutine suspends below and destroys the frame then.
        StopTask("StopsItself");
        ++ticks;  // the rest of this step still runs
        co_await NextFrame();
        ++ticks;  // never reached
    }
    // Adds two entries to the task list while that list is being walked, then sleeps long enough
    // to be still running at every check of the test.
    Task Spawner() {
        Alive guard(&alive);
        co_await NextFrame();
        StartTask("Ticker", Ticker(1));
        StartTask("Ticker", Ticker(1));
        co_await Seconds(100);
    }
    Task Sleeper(double seconds) {
        co_await Seconds(seconds);
        // Stores the simulated time of the frame that resumed the task, so a test can see on which
        // frame the wait ended.
        wakeTimes.push_back(runtime().time());
    }
};

TEST(RuntimeTasks, StoppingANameStopsEveryTaskOfThatName) {
    Runtime rt(RuntimeOptions::Simulated());
    auto& host = rt.CreateObject("h").AddComponent<Host>();
    host.StartTask("Ticker", host.Ticker(1));
    host.StartTask("Ticker", host.Ticker(1));
    // The same coroutine under another name: stopping goes by the name given to StartTask, not by
    // the function that made the task.
    host.StartTask("Other", host.Ticker(1));
    host.StartTask("Spawner", host.Spawner());
    // Spawner starts its two tickers on the first frame, at 1/60 s, so they are first due at 1 +
    // 1/60 s, one frame after this advance ends.
    rt.Advance(1.0);
    EXPECT_EQ(host.ticks, 3) << "three tickers; the spawned ones started later";
    // Three tickers started here, the spawner, and the two tickers it started.
    EXPECT_EQ(host.alive, 6);

    // Started from inside another task's step, stopped with the rest of their name.
    host.StopTask("Ticker");
    EXPECT_FALSE(host.IsTaskRunning("Ticker"));
    EXPECT_TRUE(host.IsTaskRunning("Other"));
    EXPECT_TRUE(host.IsTaskRunning("Spawner"));
    // Checked before any further frame: none of the stopped entries was running, so their frames
    // were destroyed inside StopTask.
    EXPECT_EQ(host.alive, 2);
    host.ticks = 0;
    // The time goes from 1 to 3, and Other is due at 2 and at 3.
    rt.Advance(2.0);
    EXPECT_EQ(host.ticks, 2) << "only Other ticks";

    host.ticks = 0;
    host.StartTask("StopsItself", host.StopsItself());
    host.StartTask("StopsItself", host.StopsItself());
    // The time goes from 3 to 3.5 while Other is next due at 4, so the ticks counted below come
    // from StopsItself alone.
    rt.Advance(0.5);
    EXPECT_FALSE(host.IsTaskRunning("StopsItself"));
    EXPECT_EQ(host.alive, 2) << "Other and Spawner";
    EXPECT_GE(host.ticks, 1);
    EXPECT_LE(host.ticks, 2) << "the first stopped both; the second may not have run";
}

// StartTask runs the first step before it returns, so the entry must already be in the list by
// then or StopTask would not find it. The stop takes effect at the first co_await, and the line
// after it is never reached.
TEST(RuntimeTasks, TaskStoppingItsOwnNameFromTheFirstStep) {
    Runtime rt(RuntimeOptions::Simulated());
    struct Self : Component {
        int after = 0;
        Task Once() {
            StopTask("Once");
            co_await NextFrame();
            ++after;
        }
    };
    auto& s = rt.CreateObject("s").AddComponent<Self>();
    s.StartTask("Once", s.Once());
    rt.Advance(0.2);
    EXPECT_EQ(s.after, 0);
    EXPECT_FALSE(s.IsTaskRunning("Once"));
}

TEST(RuntimeTasks, SimulatedSixtySecondWaitResumesOnTime) {
    Runtime rt(RuntimeOptions::Simulated());
    auto& host = rt.CreateObject("h").AddComponent<Host>();
    host.StartTask("Sleeper", host.Sleeper(60));
    host.StartTask("Sleeper", host.Sleeper(1));
    // 59.9 s is 3594 frames of 1/60 s, six short of the long wait.
    rt.Advance(59.9);
    ASSERT_EQ(host.wakeTimes.size(), 1u);
    EXPECT_NEAR(host.wakeTimes[0], 1.0, 1e-9) << "on the frame whose time reaches the wait";
    rt.Advance(0.1);
    ASSERT_EQ(host.wakeTimes.size(), 2u);
    // The time is a sum of 3600 steps and may fall a hair below 60; the slack in the task phase
    // keeps the wake-up from slipping to the next frame.
    EXPECT_NEAR(host.wakeTimes[1], 60.0, 1e-9);
    EXPECT_EQ(rt.frameCount(), 3600u);
    EXPECT_NEAR(rt.deltaTime(), 1.0 / 60, 1e-9);

    rt.Advance(0.005);  // a step shorter than a frame
    // The remainder is run as a step of its own length, neither dropped nor rounded up to a whole
    // frame.
    EXPECT_NEAR(rt.time(), 60.005, 1e-9);
}

TEST(RuntimeTasks, DelayedCallsFireOnceAtTheirTime) {
    Runtime rt(RuntimeOptions::Simulated());
    auto& host = rt.CreateObject("h").AddComponent<Host>();
    std::vector<std::pair<std::string, double>> fired;
    // Makes a callback that records its label and the time it ran. The label is captured by value
    // because the parameter is gone by the time of the call; the list and the runtime are captured
    // by reference.
    auto note = [&](std::string what) {
        return [&, what] { fired.emplace_back(what, rt.time()); };
    };
    host.Invoke("StartNewRound", 2, note("round"));
    host.Invoke("Later", 0.5, note("later"));
    host.Invoke("Cancelled", 1, note("cancelled"));
    // A second call under the same name, so that the single CancelInvoke below has to remove both.
    host.Invoke("Cancelled", 1.5, note("cancelled"));
    EXPECT_TRUE(host.IsInvoking("StartNewRound"));
    host.CancelInvoke("Cancelled");
    rt.Advance(5);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, "later") << "in time order, not call order";
    EXPECT_NEAR(fired[0].second, 0.5, 1e-9);
    EXPECT_EQ(fired[1].first, "round");
    EXPECT_NEAR(fired[1].second, 2.0, 1e-9);
    EXPECT_FALSE(host.IsInvoking("StartNewRound"));

    // A delayed call dies with its component.
    host.Invoke("Orphan", 1, note("orphan"));
    // The component goes with its object, so host must not be used from here on.
    rt.Destroy(host.gameObject());
    rt.Advance(2);
    EXPECT_EQ(fired.size(), 2u);
}

TEST(RuntimeTasks, TasksDieWithTheirComponentAndPauseWhileInactive) {
    Runtime rt(RuntimeOptions::Simulated());
    auto& object = rt.CreateObject("h");
    auto& host = object.AddComponent<Host>();
    // Lives in the test and not in the component, because it is read after the component has been
    // destroyed.
    int alive = 0;
    host.StartTask("Ticker", host.Ticker(1));
    rt.Advance(1);
    EXPECT_EQ(host.ticks, 1);
    object.SetActive(false);
    rt.Advance(3);
    EXPECT_EQ(host.ticks, 1) << "paused";
    object.SetActive(true);
    // Just over one frame of 1/60 s: enough for the overdue wait to resume, far too short for the
    // next period of one second.
    rt.Advance(0.02);
    EXPECT_EQ(host.ticks, 2) << "the wait ran out meanwhile: resumes on the first active frame";

    // The coroutine frame goes with the component, and with it its locals.
    struct Outer : Component {
        int* alive;
        Task Inner() {
            Alive guard(alive);
            co_await Seconds(10);
        }
        Task Run() {
            Alive guard(alive);
            co_await Inner();
        }
    };
    auto& outer = rt.CreateObject("o").AddComponent<Outer>();
    // Has to be set before StartTask, whose immediate first step already counts through this
    // pointer.
    outer.alive = &alive;
    outer.StartTask("Run", outer.Run());
    EXPECT_EQ(alive, 2) << "the awaited task runs at once inside the outer one";
    rt.Destroy(outer.gameObject());
    // No frame has run since Destroy, so both frames, the awaited and the awaiting one, were
    // destroyed within that call.
    EXPECT_EQ(alive, 0);
}

TEST(RuntimeTasks, AnExceptionEndsThatTaskOnly) {
    Runtime rt(RuntimeOptions::Simulated());
    struct Thrower : Component {
        int steps = 0;
        Task Boom() {
            co_await NextFrame();
            throw std::runtime_error("no canvas");
        }
        Task Count() {
            while (true) {
                ++steps;
                co_await NextFrame();
            }
        }
    };
    auto& t = rt.CreateObject("t").AddComponent<Thrower>();
    // Boom is started first and so is stepped before Count in each frame; its exception must not
    // keep the loop from reaching Count.
    t.StartTask("Boom", t.Boom());
    t.StartTask("Count", t.Count());
    rt.Frame();
    rt.Frame();
    rt.Frame();
    EXPECT_FALSE(t.IsTaskRunning("Boom"));
    EXPECT_TRUE(t.IsTaskRunning("Count"));
    // One step inside StartTask and one in each of the three frames.
    EXPECT_EQ(t.steps, 4);
    EXPECT_TRUE(rt.log().Contains("error: task \"Boom\""));
    EXPECT_TRUE(rt.log().Contains("no canvas"));
}

TEST(RuntimeTasks, WaitUntilAndNextFrame) {
    Runtime rt(RuntimeOptions::Simulated());
    struct W : Component {
        bool flag = false;
        std::vector<uint64_t> frames;
        Task Run() {
            frames.push_back(runtime().frameCount());
            co_await NextFrame();
            frames.push_back(runtime().frameCount());
            // The condition is polled once a frame from the next frame on, so it is false in
            // frames 2 and 3 here.
            co_await WaitUntil{[this] { return flag; }};
            frames.push_back(runtime().frameCount());
        }
    };
    auto& w = rt.CreateObject("w").AddComponent<W>();
    w.StartTask("Run", w.Run());
    rt.Frame();
    rt.Frame();
    rt.Frame();
    w.flag = true;
    rt.Frame();
    // Frame 0 is the step inside StartTask, 1 the next frame, and 4 the first frame that begins
    // with the flag set.
    EXPECT_EQ(w.frames, (std::vector<uint64_t>{0, 1, 4}));
}

}  // namespace
}  // namespace pendrix
