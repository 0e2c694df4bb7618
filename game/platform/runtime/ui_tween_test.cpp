// Tweens, curves and animators on a simulated clock.
#include <gtest/gtest.h>

#include "platform/toolkit.h"

namespace pendrix {
namespace {

// Plays tweens, an animator and a particle burst in small frames and reads their state in between.
// Step moves the clock and runs one frame; Run repeats it until a span of time is covered.
// Mid-flight values are checked with a tolerance or as a range, because Run works in whole frames,
// while end values are compared exactly. Several checks come right after a call with no frame
// between, which pins down what must take effect immediately.
class TweenTest : public ::testing::Test {
  protected:
    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
    Runtime runtime{RuntimeOptions::Simulated(clock)};
    Runtime::Scope scope{runtime};

    void Step(double seconds = 1.0 / 60) {
        clock->Advance(seconds);
        runtime.Frame();
    }
    void Run(double seconds) {
        // Rounds up to whole frames, and adding 1/60 repeatedly is inexact, so a run may last
        // slightly longer than asked. The tests leave margins for this.
        for (double t = 0; t < seconds; t += 1.0 / 60)
            Step();
    }
};

TEST_F(TweenTest, EveryCurveLandsOnItsEndsForwardAndReverse) {
    for (Curve curve :
         {Curve::Linear, Curve::EaseIn, Curve::EaseOut, Curve::EaseInOut, Curve::Bounce}) {
        SCOPED_TRACE(static_cast<int>(curve));
        // Exact equality matters here: the end positions below are compared without a tolerance.
        EXPECT_EQ(Evaluate(curve, 0), 0);
        EXPECT_EQ(Evaluate(curve, 1), 1);
        // Input outside 0 to 1 is held at the nearer end, so a frame that overshoots the duration
        // does no harm.
        EXPECT_EQ(Evaluate(curve, -3), 0);
        EXPECT_EQ(Evaluate(curve, 7), 1);

        auto& object = runtime.CreateObject("box");
        auto& tween = object.AddComponent<TweenPosition>();
        tween.curve = curve;
        tween.duration = 0.5f;
        tween.from = {-100, 20, 0};
        tween.to = {300, 20, 0};
        int finished = 0;
        tween.onFinished.AddListener([&] { ++finished; });

        tween.PlayForward();
        // One frame is 1/60 of a second out of 0.5, about 3 percent of the way.
        Step();
        EXPECT_TRUE(tween.isPlaying());
        EXPECT_GT(tween.progress(), 0);
        EXPECT_LT(tween.progress(), 1);
        Run(0.6);
        EXPECT_FALSE(tween.isPlaying());
        EXPECT_EQ(tween.value(), (Vec3{300, 20, 0}));
        EXPECT_EQ(finished, 1);

        tween.PlayReverse();
        Run(0.6);
        EXPECT_EQ(tween.value(), (Vec3{-100, 20, 0}));
        EXPECT_EQ(tween.progress(), 0);
        // Arriving at either end counts as finishing, so the reverse run adds a second call.
        EXPECT_EQ(finished, 2);
        // The listener refers to this pass's counter, so the tween must not play on into the next
        // pass.
        runtime.Destroy(object);
    }
}

TEST_F(TweenTest, ReverseFromMidwayReturnsAlongTheSamePath) {
    auto& object = runtime.CreateObject("panel");
    auto& tween = object.AddComponent<TweenScale>();
    tween.curve = Curve::Linear;
    tween.duration = 1;
    tween.PlayForward();
    Run(0.5);
    float reached = tween.value().y;
    EXPECT_NEAR(reached, 0.5f, 0.05f);
    // Turns round at about 0.5. The way back takes as long as the way already covered, so 0.6
    // seconds are enough.
    tween.PlayReverse();
    Step();
    EXPECT_LT(tween.value().y, reached);
    Run(0.6);
    EXPECT_EQ(tween.value(), (Vec3{0, 0, 0}));
}

TEST_F(TweenTest, ResetToBeginningAppliesTheStartAndStops) {
    auto& object = runtime.CreateObject("bubble");
    auto& tween = object.AddComponent<TweenScale>();
    tween.from = {0.2f, 0.2f, 1};
    tween.to = {1, 1, 1};
    tween.PlayForward();
    Run(1);
    ASSERT_EQ(tween.value(), (Vec3{1, 1, 1}));

    tween.ResetToBeginning();
    EXPECT_FALSE(tween.isPlaying());
    EXPECT_EQ(tween.progress(), 0);
    // No frame has run since the reset, so the start value must have been written by the reset
    // itself.
    EXPECT_EQ(object.localScale, (Vec3{0.2f, 0.2f, 1}));
    Run(0.5);
    EXPECT_EQ(object.localScale, (Vec3{0.2f, 0.2f, 1})) << "a reset tween does not play";

    // Restart as the game does: reset, then play forward from the beginning.
    tween.PlayForward();
    Step();
    EXPECT_GT(object.localScale.x, 0.2f);
    EXPECT_LT(object.localScale.x, 1);
}

TEST_F(TweenTest, PlayingTowardsTheEndItStandsAtFinishesAtOnce) {
    auto& object = runtime.CreateObject("panel");
    auto& tween = object.AddComponent<TweenScale>();
    int finished = 0;
    tween.onFinished.AddListener([&] { ++finished; });
    // There is no distance to cover, but the tween must still apply its end value and report that
    // it finished, once.
    tween.PlayReverse();  // already at the beginning
    Step();
    EXPECT_FALSE(tween.isPlaying());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(object.localScale, (Vec3{0, 0, 0}));
}

TEST_F(TweenTest, DelayFinishAndPlayOnEnable) {
    auto& object = runtime.CreateObject("button");
    auto& tween = object.AddComponent<TweenPosition>();
    tween.from = {0, 0, 0};
    tween.to = {0, 100, 0};
    tween.delay = 0.5f;
    tween.duration = 0.25f;
    tween.PlayForward();
    Run(0.4);
    EXPECT_EQ(object.localPosition.y, 0) << "still waiting for the delay";
    // Now 0.6 seconds in: the delay of 0.5 is over and the movement is 0.1 into its 0.25.
    Run(0.2);
    EXPECT_GT(object.localPosition.y, 0);
    int finished = 0;
    // Added after the movement began, so the count covers just the jump to the end made by Finish.
    tween.onFinished.AddListener([&] { ++finished; });
    tween.Finish();
    EXPECT_EQ(object.localPosition.y, 100);
    EXPECT_EQ(finished, 1);

    // A slide-in that waits switched off, then runs when switched on.
    auto& other = runtime.CreateObject("slide");
    auto& slide = other.AddComponent<TweenPosition>();
    slide.playOnEnable = true;
    slide.from = {-1500, 0, 0};
    slide.to = {0, 0, 0};
    // Switched off before a frame runs, so the slide waits although it is set to play when
    // enabled.
    slide.SetEnabled(false);
    Run(0.5);
    EXPECT_FALSE(slide.isPlaying());
    slide.SetEnabled(true);
    Run(0.5);
    EXPECT_EQ(other.localPosition, (Vec3{0, 0, 0}));
}

TEST_F(TweenTest, AlphaTweenFadesTheWidgetAndItsChildren) {
    auto& flash = runtime.CreateObject("flash");
    auto& image = flash.AddComponent<Image>();
    auto& tween = flash.AddComponent<TweenAlpha>();
    tween.from = 0;
    tween.to = 0.8f;
    auto& child = runtime.CreateObject("text", &flash);
    auto& label = child.AddComponent<Label>();
    label.alpha = 0.5f;

    tween.ResetToBeginning();
    EXPECT_EQ(image.alpha, 0);
    tween.PlayForward();
    Run(0.5);
    EXPECT_FLOAT_EQ(tween.value(), 0.8f);
    // The parent's 0.8 times the label's own 0.5.
    EXPECT_FLOAT_EQ(label.EffectiveAlpha(), 0.4f);
}

TEST_F(TweenTest, AnimatorRunsTheTriggeredAnimationAndItsEventsInOrder) {
    auto& object = runtime.CreateObject("emoji");
    auto& animator = object.AddComponent<Animator>();
    std::vector<std::string> seen;
    // Outside the range 0 to 1, so the check for 0 proves that the animation was applied.
    float lastProgress = -1;
    Animator::Animation wave;
    wave.duration = 1;
    wave.apply = [&](float p) { lastProgress = p; };
    // Listed late before early on purpose: events must fire by their time, not by their place in
    // the list.
    wave.events = {{0.6f, [&] { seen.push_back("late"); }},
                   {0.1f, [&] { seen.push_back("early"); }}};
    animator.AddAnimation("Wave", wave);
    animator.MapTrigger("wave", "Wave");

    // An unknown trigger starts nothing and leaves its name in the log.
    animator.SetTrigger("nothing mapped");
    EXPECT_FALSE(animator.isPlaying());
    EXPECT_TRUE(runtime.log().Contains("nothing mapped"));

    animator.SetTrigger("wave");
    EXPECT_EQ(animator.currentAnimation(), "Wave");
    // The first pose is applied by the trigger itself, before a frame runs.
    EXPECT_EQ(lastProgress, 0);
    // At 0.3 of a one-second animation the event at 0.1 has passed and the one at 0.6 has not.
    Run(0.3);
    EXPECT_EQ(seen, std::vector<std::string>{"early"});
    EXPECT_NEAR(lastProgress, 0.3f, 0.05f);
    Run(0.8);
    EXPECT_EQ(seen, (std::vector<std::string>{"early", "late"}));
    EXPECT_EQ(lastProgress, 1);
    EXPECT_FALSE(animator.isPlaying());

    // Triggering again restarts it, events included.
    animator.SetTrigger("wave");
    Run(1.1);
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(TweenTest, ParticleBurstSpreadsAndFadesThenEnds) {
    auto& object = runtime.CreateObject("confetti");
    object.localPosition = {100, 50, 0};
    auto& burst = object.AddComponent<ParticleEffect>();
    burst.count = 10;
    burst.duration = 1;
    burst.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}};
    EXPECT_TRUE(burst.Particles().empty());
    burst.Play();
    Run(0.5);
    auto particles = burst.Particles();
    ASSERT_EQ(particles.size(), 10u);
    for (auto& p : particles) {
        EXPECT_GT((p.position - Vec2{100, 50}).magnitude(), 1);
        // Halfway through, the fade leaves roughly half of each colour's alpha.
        EXPECT_GT(p.color.a, 0);
        EXPECT_LT(p.color.a, 1);
    }
    // Colours go round by index: particle 1 takes entry 1 of 2, the green one.
    EXPECT_EQ(particles[1].color.g, 1);
    Run(0.6);
    EXPECT_FALSE(burst.isPlaying());
    EXPECT_TRUE(burst.Particles().empty());
}

}  // namespace
}  // namespace pendrix
