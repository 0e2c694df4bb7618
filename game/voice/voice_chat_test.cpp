// Voice chat in simulated rooms: real clients, the real relay core (game and voice rooms) in
// memory, real Opus, and audio devices that the test drives frame by frame.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/relay/relay_voice.h"
#include "round/round_world.h"
#include "voice/voice_script.h"

namespace pendrix {
namespace {

// A device the test drives: the microphone hears a tone while `speaking`, the output is
// measured.
struct TestAudio {
    VoiceAudioEngine* engine = nullptr;
    bool speaking = false;
    double phase = 0;
    uint64_t clock = 0;
    double energy = 0;  // of the output since the last Reset
    void Reset() { energy = 0; }
    void Pump(size_t samples) {
        if (!engine) return;
        std::vector<int16_t> buf(samples);
        // Something like speech to the codec's voice detection: a gliding pitch in syllables.
        for (auto& s : buf) {
            double t = static_cast<double>(clock++) / kVoiceSampleRate;
            double level = 0.6 + 0.4 * std::sin(2 * M_PI * 4 * t);
            s = speaking ? static_cast<int16_t>(8000 * level * std::sin(phase)) : 0;
            phase += 2 * M_PI * (300 + 150 * std::sin(2 * M_PI * 3 * t)) / kVoiceSampleRate;
        }
        engine->Capture(buf.data(), buf.size());
        engine->Render(buf.data(), buf.size());
        for (auto s : buf)
            energy += double(s) * s;
    }
};

class Device : public VoiceAudioIo {
  public:
    Device(TestAudio& audio, bool microphone) : audio_(audio), microphone_(microphone) {}
    Opened Start(VoiceAudioEngine& engine) override {
        audio_.engine = &engine;
        return {microphone_, true, microphone_ ? "" : "no microphone (test)"};
    }
    void Stop() override { audio_.engine = nullptr; }

  private:
    TestAudio& audio_;
    bool microphone_;
};

class VoiceChatTest : public ::testing::Test {
  protected:
    VoiceChatTest() : world_(0) {}
    ~VoiceChatTest() override = default;

    // Players in one game room, each with the game's voice object and a test device.
    void IntoRoom(int players, bool microphones = true) {
        for (int i = 0; i < players; ++i) {
            Runtime& rt = world_.AddPlayer("P" + std::to_string(i));
            Runtime::Scope scope(rt);
            audio_.push_back(std::make_unique<TestAudio>());
            TestAudio* audio = audio_.back().get();
            VoiceService::SetAudioIoFactory(
                rt, [audio, microphones] { return std::make_unique<Device>(*audio, microphones); });
            CreateVoiceChat(rt);
        }
        ASSERT_TRUE(world_.Connect());
        ASSERT_TRUE(world_.IntoRoom("Ann1")) << world_.Logs();
        pumped_ = world_.sim.now();
        ASSERT_TRUE(RunUntil([&] {
            for (auto* rt : world_.players())
                if (!Voice(*rt).InRoom()) return false;
            return true;
        })) << world_.Logs();
    }
    bool RunUntil(const std::function<bool()>& done, double limit = 20) {
        return world_.RunUntil(
            [&] {
                Pump();
                return done();
            },
            limit);
    }
    void Run(double seconds) {
        RunUntil([] { return false; }, seconds);
    }
    // The devices run at the pace of the simulated clock.
    void Pump() {
        double now = world_.sim.now();
        auto samples = static_cast<size_t>((now - pumped_) * kVoiceSampleRate);
        if (samples == 0) return;
        pumped_ += static_cast<double>(samples) / kVoiceSampleRate;
        for (auto& a : audio_)
            a->Pump(samples);
    }
    static VoiceService& Voice(Runtime& rt) { return VoiceService::Of(rt); }
    static RelayVoice& Relay(Runtime& rt) { return static_cast<RelayVoice&>(Voice(rt)); }
    Runtime& P(int i) { return *world_.players()[static_cast<size_t>(i)]; }
    // Player i's object as client `on` sees it.
    PlayerScript* PlayerOn(int on, int i) {
        Runtime::Scope scope(P(on));
        int actor = RoundWorld::Actor(P(i));
        for (auto* o : FindPlayerObjects(P(on)))
            if (auto* p = o->GetComponent<PlayerScript>(); p && p->userIndex == actor) return p;
        return nullptr;
    }
    bool Logged(Runtime& rt, std::string_view text) { return rt.log().Contains(text); }

    double pumped_ = 0;
    std::vector<std::unique_ptr<TestAudio>> audio_;  // outlives the clients' devices
    RoundWorld world_;
};

TEST_F(VoiceChatTest, TheFirstCreatesTheVoiceRoomLaterOnesJoinAndEachHearsTheOthers) {
    IntoRoom(3);
    size_t created = 0;
    for (const auto& line : world_.sim.relay().log())
        created += line.find("created voice room \"Ann1\"") != std::string::npos;
    EXPECT_EQ(created, 1u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Logged(P(i), "Voice room joined Ann1")) << i;
        Runtime::Scope scope(P(i));
        auto speakers = P(i).FindObjectsWithTag("Speaker");
        ASSERT_EQ(speakers.size(), 2u) << "one per remote player, on client " << i;
        for (auto* s : speakers)
            EXPECT_NE(s->GetComponent<Speaker>()->remoteActorNumber(), RoundWorld::Actor(P(i)));
    }
    PlayerScript* remote = PlayerOn(1, 0);
    ASSERT_TRUE(remote);
    {
        Runtime::Scope scope(P(1));
        remote->FindMySpeaker();
    }
    ASSERT_TRUE(remote->speaker);
    EXPECT_EQ(remote->speaker->remoteActorNumber(), RoundWorld::Actor(P(0)));
    EXPECT_FLOAT_EQ(remote->speaker->GetComponent<VoiceAudioSource>()->volume, 0.5f);
}

TEST_F(VoiceChatTest, TheMuteFlagIsWhatGoesOutAndARemoteToggleSilencesOnlyHere) {
    IntoRoom(3);
    PlayerScript* me = PlayerOn(0, 0);
    ASSERT_TRUE(me);
    audio_[0]->speaking = true;
    Run(1);
    EXPECT_TRUE(me->isMuted) << "a new player starts muted";
    EXPECT_EQ(Relay(P(0)).mixer().framesSent(), 0u) << "and sends nothing";

    {
        Runtime::Scope scope(P(0));
        me->Mute(false);
    }
    EXPECT_FALSE(me->isMuted);
    for (auto& a : audio_)
        a->Reset();
    Run(2);
    EXPECT_GT(Relay(P(0)).mixer().framesSent(), 50u);
    EXPECT_GT(audio_[1]->energy, 1e9) << "client 1 hears client 0";
    EXPECT_GT(audio_[2]->energy, 1e9);
    EXPECT_FALSE(PlayerOn(1, 0)->isMuted) << "the flag streams to the others";

    // Client 1 silences client 0 here: it falls silent on 1 only, and although the local write
    // of the flag falls back to the streamed value, the silence and its icon stay.
    PlayerScript* zeroOnOne = PlayerOn(1, 0);
    {
        Runtime::Scope scope(P(1));
        zeroOnOne->Mute(true);
    }
    Run(1);
    for (auto& a : audio_)
        a->Reset();
    Run(1);
    EXPECT_LT(audio_[1]->energy, 1e6);
    EXPECT_GT(audio_[2]->energy, 1e9);
    EXPECT_FALSE(zeroOnOne->isMuted) << "the owner's streamed value is back";
    EXPECT_TRUE(zeroOnOne->ShownMuted());

    // The own toggle stops transmission; VoiceScript's Mute(true) never starts it.
    {
        Runtime::Scope scope(P(0));
        me->Mute(true);
        VoiceScript::instance->get()->Mute(true);
    }
    Run(0.5);
    uint64_t sent = Relay(P(0)).mixer().framesSent();
    for (auto& a : audio_)
        a->Reset();
    Run(1);
    EXPECT_EQ(Relay(P(0)).mixer().framesSent(), sent);
    EXPECT_LT(audio_[2]->energy, 1e6);
    EXPECT_TRUE(PlayerOn(2, 0)->isMuted);
}

TEST_F(VoiceChatTest, WithoutMicrophoneOrVoiceRelayTheGameGoesOnMuted) {
    IntoRoom(2, false);
    EXPECT_TRUE(Logged(P(0), "error: voice: no microphone (test)"));
    PlayerScript* me = PlayerOn(0, 0);
    {
        Runtime::Scope scope(P(0));
        me->Mute(false);
    }
    EXPECT_TRUE(me->isMuted) << "the icon cannot claim a microphone that is not there";

    // A disconnect asked for writes no error; a lost voice relay writes the cause.
    {
        Runtime::Scope scope(P(1));
        Voice(P(1)).Disconnect();
    }
    Run(0.5);
    EXPECT_FALSE(Logged(P(1), "OnDisconnected")) << world_.Logs();
    world_.sim.relay().SetDown(true);
    Run(0.5);
    EXPECT_TRUE(Logged(P(0), "error: OnDisconnected cause=DisconnectByServerLogic"))
        << world_.Logs();
}

TEST_F(VoiceChatTest, OneWhoLeavesTheGameRoomLeavesItsVoiceRoom) {
    IntoRoom(3);
    {
        Runtime::Scope scope(P(2));
        RoundWorld::Net(P(2)).LeaveRoom(false);
    }
    ASSERT_TRUE(RunUntil([&] { return !Voice(P(2)).InRoom(); })) << world_.Logs();
    ASSERT_TRUE(RunUntil([&] {
        Runtime::Scope scope(P(0));
        return P(0).FindObjectsWithTag("Speaker").size() == 1;
    })) << "the others lose its speaker";
    // It is not let back in either: it has no pass for that room any more.
    {
        Runtime::Scope scope(P(2));
        Voice(P(2)).ConnectUsingSettings();
    }
    Run(1);
    {
        Runtime::Scope scope(P(2));
        EXPECT_FALSE(Voice(P(2)).OpJoinOrCreateRoom("Ann1", {}, {}));
    }
    Run(1);
    EXPECT_FALSE(Voice(P(2)).InRoom());
}

}  // namespace
}  // namespace pendrix
