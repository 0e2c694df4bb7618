// Two players talk, each in a real game window on a virtual X server of its own, through a real
// relay: a bot makes the room and starts the game, the windows join it by name. Both windows
// play through SDL's file-writing audio driver, their microphones read files the test made:
// each says a sentence of its own (espeak-ng). The test taps Ann's microphone button as a player
// would (xdotool), and Bob's voice output must carry her sentence while Ann hears nothing of
// Bob, whose microphone starts muted; Ann taps again and Bob's output falls silent; then Bob
// switches his on and Ann hears his sentence.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "api_program.h"
#include "platform/sdl/sdl_voice_audio.h"
#include "relay_program.h"
#include "text_files.h"
#include "voice/wav_microphone.h"
#include "voice_signal.h"

namespace pendrix::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The window's size is the game's reference size, so a point of the layout (origin at the
// centre, y up) is at this pixel. The panel's entries stand at x -520, -260, 0, ... in the order
// of the player list (all scores stay 0 here), at y 278; an entry's microphone button is 96 to
// the right of it and 17 below.
struct Pixel {
    int x, y;
};
Pixel MicrophoneButton(int slot) {
    const float entryX = -520.0f + 260.0f * float(slot);
    return {int(1334 / 2 + entryX + 96), int(750 / 2 - (278 - 17))};
}

size_t FileSize(const std::string& path) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size_t(size);
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A virtual X server on a free display (it names the display on its stdout).
class XServer {
  public:
    bool Start(const std::string& dir) {
        if (!process_.Start("/usr/bin/Xvfb",
                            {"-displayfd", "1", "-screen", "0", "1334x750x24", "-nolisten", "tcp"},
                            dir + "/xvfb.stderr"))
            return false;
        display_ = process_.ReadLine(30);
        return !display_.empty();
    }
    ~XServer() {
        if (!process_.running()) return;
        process_.Signal(SIGTERM);
        process_.Wait(10);
    }
    std::string display() const { return ":" + display_; }

  private:
    ChildProcess process_;
    std::string display_;
};

// One game window with a profile of its own: an account the service already knows by name, so
// that the window goes straight to the room.
struct Window {
    std::string name, dir;
    XServer x;
    ChildProcess game;

    std::string effectsFile() const { return dir + "/effects.raw"; }
    std::string voiceFile() const { return DiskVoiceOutputFile(effectsFile()); }
    std::string microphoneFile() const { return dir + "/microphone.raw"; }
    // Kept after the test, beside the other window tests' pictures.
    std::string screenshot() const {
        return std::filesystem::absolute("tests/voice_window_" + name + ".png").string();
    }
    std::string log() const { return ReadFile(dir + "/stderr"); }

    // Points the pointer at the pixel and clicks, as a player's tap.
    bool Tap(Pixel at) const {
        std::string command = "DISPLAY=" + x.display() + " xdotool mousemove " +
                              std::to_string(at.x) + " " + std::to_string(at.y) +
                              " click 1 > /dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
};

class VoiceWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v xdotool > /dev/null && test -x /usr/bin/Xvfb"), 0)
            << "xdotool and Xvfb (scripts/setup installs them)";
        ASSERT_TRUE(relay_.Start()) << relay_.error();
        ASSERT_EQ(api_.error(), "");
        ASSERT_NO_FATAL_FAILURE(
            Say("Draw a little house with a red roof. Is it a boat? No, it is a house, well "
                "guessed!",
                annSays_));
        ASSERT_NO_FATAL_FAILURE(
            Say("Is that a car? I think it is a bus, a big yellow school bus with six wheels, "
                "waiting at the corner of the street.",
                bobSays_));
    }

    // A sentence from espeak-ng at 48 kHz, and a second of silence: a microphone says it over
    // and over, so the reference for what is heard is one turn of it.
    void Say(const std::string& text, std::vector<int16_t>& pcm) {
        std::string wav = relay_.dir() + "/speech.wav";
        std::string command = "espeak-ng -w " + wav + " '" + text + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng (scripts/setup installs it)";
        std::string error;
        ASSERT_TRUE(LoadWavMono48k(wav, pcm, &error)) << error;
        pcm.resize(pcm.size() + kVoiceSampleRate, 0);
    }

    // The output between two of its positions carries `said`: its loudness follows the
    // sentence's far better than the same sentence's backwards.
    void ExpectCarries(const std::string& output, size_t from, size_t to,
                       const std::vector<int16_t>& said, const std::string& who) {
        auto heard = Envelope(ReadPcm(output, from, to));
        ASSERT_GE(heard.size(), 250u) << "too little output while " << who << " talked\n" << Logs();
        auto reference = Envelope(said);
        const double match = MedianMatch(heard, reference);
        const double chance =
            MedianMatch(heard, std::vector<double>(reference.rbegin(), reference.rend()));
        EXPECT_GT(Mean(heard), 300) << who << " is near silent\n" << Logs();
        EXPECT_GT(match, 0.45) << who << ", chance level " << chance << "\n" << Logs();
        EXPECT_GT(match, chance + 0.1) << who << "\n" << Logs();
        std::printf("%s: envelope match %.2f (backwards speech %.2f), level %.0f\n", who.c_str(),
                    match, chance, Mean(heard));
    }

    void TearDown() override {
        for (Window* w : {&ann_, &bob_})
            if (w->game.running()) {
                w->game.Signal(SIGTERM);
                w->game.Wait(20);
            }
        if (bot_.running()) {
            bot_.Signal(SIGINT);
            bot_.Wait(20);
        }
    }

    // The microphone's file: `pcm` looped for long enough to outlast the test.
    static void WriteMicrophone(const std::string& file, const std::vector<int16_t>& pcm) {
        std::ofstream out(file, std::ios::binary);
        for (size_t written = 0; written < size_t{kVoiceSampleRate} * 240; written += pcm.size())
            out.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size() * 2));
    }

    void Register(Window& w) {
        std::filesystem::create_directories(w.dir + "/profile");
        std::mt19937_64 random{std::random_device{}()};
        char id[33];
        std::snprintf(id, sizeof id, "%016llx%016llx", (unsigned long long)random(),
                      (unsigned long long)random());
        std::ofstream(w.dir + "/profile/device-id") << id;
        httplib::Client client("127.0.0.1", api_.port());
        auto reply = client.Post("/Pendrix/api/SetUsername",
                                 std::string("{\"deviceID\":\"") + id + "\",\"username\":\"" +
                                     w.name + "\",\"ProfImgID\":\"3\"}",
                                 "application/json");
        ASSERT_TRUE(reply && reply->status == 200) << "SetUsername for " << w.name;
    }

    void Open(Window& w) {
        ASSERT_TRUE(w.x.Start(w.dir)) << ReadFile(w.dir + "/xvfb.stderr");
        setenv("DISPLAY", w.x.display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", w.effectsFile().c_str(), 1);
        setenv("SDL_DISKAUDIOFILEIN", w.microphoneFile().c_str(), 1);
        bool started =
            w.game.Start(PENDRIX_PROGRAM,
                         {"--relay", relay_.address(), "--api", api_.BaseUrl(), "--profile",
                          w.dir + "/profile", "--join", kRoom, "--screenshot", w.screenshot()},
                         w.dir + "/stderr");
        for (const char* name :
             {"DISPLAY", "SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIOFILEIN"})
            unsetenv(name);
        ASSERT_TRUE(started);
    }

    // Taps the own microphone button until the window says the microphone turned `on` (a tap
    // may come while a tween still moves the panel).
    bool Switch(Window& w, int slot, bool on) {
        const std::string line = on ? "voice: microphone on" : "voice: microphone off";
        const size_t before = Count(w.log(), line);
        for (int attempt = 0; attempt < 20; ++attempt) {
            if (!w.Tap(MicrophoneButton(slot))) return false;
            if (WaitFor([&] { return Count(w.log(), line) > before; }, 3)) return true;
        }
        return false;
    }

    std::string Logs() const {
        std::string all;
        for (const Window* w : {&ann_, &bob_}) {
            std::istringstream in(w->log());
            for (std::string line; std::getline(in, line);)
                if (line.find("oice") != std::string::npos ||
                    line.find("error:") != std::string::npos)
                    all += w->name + ": " + line + "\n";
        }
        return all;
    }

    static constexpr const char* kRoom = "Talk";
    RelayProgram relay_;
    ApiProgram api_;
    ChildProcess bot_;
    Window ann_{"Ann", "", {}, {}}, bob_{"Bob", "", {}, {}};
    std::vector<int16_t> annSays_, bobSays_;
};

TEST_F(VoiceWindows, TwoWindowsTalkThroughTheRelayAndMuteStopsTheVoice) {
    ann_.dir = relay_.dir() + "/ann";
    bob_.dir = relay_.dir() + "/bob";
    for (Window* w : {&ann_, &bob_}) {
        std::filesystem::create_directories(w->dir);
        std::filesystem::create_directories(std::filesystem::path(w->screenshot()).parent_path());
        ASSERT_NO_FATAL_FAILURE(Register(*w));
    }
    WriteMicrophone(ann_.microphoneFile(), annSays_);
    WriteMicrophone(bob_.microphoneFile(), bobSays_);

    // The bot makes the room and starts the game once all three are in; it never guesses, so
    // the panel keeps the order of the player list: the bot, Ann, Bob.
    std::string botLogs = relay_.dir() + "/bot";
    ASSERT_TRUE(bot_.Start(
        PENDRIX_BOT_PROGRAM,
        {"--relay", relay_.address(), "--api", api_.BaseUrl(), "--players", "1", "--room", kRoom,
         "--wait-for", "3", "--time", "100", "--guess-rate", "0", "--logs", botLogs},
        relay_.dir() + "/bot.stderr"));
    auto botInRoom = [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(botLogs, ec))
            if (ReadFile(entry.path()).find("bot in room") != std::string::npos) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(botInRoom, 60)) << ReadFile(relay_.dir() + "/bot.stderr");
    // One after the other, so that Ann is the second in the room and Bob the third.
    ASSERT_NO_FATAL_FAILURE(Open(ann_));
    ASSERT_TRUE(
        WaitFor([&] { return ann_.log().find("Voice room joined Talk") != std::string::npos; }, 90))
        << ann_.log();
    ASSERT_NO_FATAL_FAILURE(Open(bob_));
    // In the game (the panel with the microphone buttons) and in the voice room.
    for (Window* w : {&ann_, &bob_})
        ASSERT_TRUE(WaitFor(
            [&] {
                std::string log = w->log();
                return log.find("Voice room joined Talk") != std::string::npos &&
                       log.find("finding friends script") != std::string::npos;
            },
            90))
            << w->name << ":\n"
            << w->log();
    std::this_thread::sleep_for(std::chrono::seconds(1));

    // Positions in Bob's voice output at the moments the test acts: the driver writes it at the
    // pace of playback, so they mark what was playing then, whatever the machine's load.
    const size_t perSecond = size_t{kVoiceSampleRate} * 2;
    ASSERT_TRUE(Switch(ann_, 1, true)) << "Ann's microphone button did not answer\n" << Logs();
    const size_t talkFrom = FileSize(bob_.voiceFile()) + 2 * perSecond;
    std::this_thread::sleep_for(std::chrono::seconds(14));
    const size_t talkTo = FileSize(bob_.voiceFile());
    ASSERT_TRUE(Switch(ann_, 1, false)) << Logs();
    const size_t quietFrom = FileSize(bob_.voiceFile()) + 2 * perSecond;
    std::this_thread::sleep_for(std::chrono::seconds(8));
    const size_t quietTo = FileSize(bob_.voiceFile());
    // Now Bob answers: until he switches his microphone on, Ann has heard nobody.
    const size_t annQuietTo = FileSize(ann_.voiceFile());
    ASSERT_TRUE(Switch(bob_, 2, true)) << "Bob's microphone button did not answer\n" << Logs();
    const size_t answerFrom = FileSize(ann_.voiceFile()) + 2 * perSecond;
    // Ann on again too, for the pictures: both panels show both microphones open.
    ASSERT_TRUE(Switch(ann_, 1, true)) << Logs();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const size_t answerTo = FileSize(ann_.voiceFile());
    for (Window* w : {&ann_, &bob_})
        w->game.Signal(SIGTERM);
    for (Window* w : {&ann_, &bob_})
        EXPECT_EQ(w->game.Wait(30), 0) << w->name;

    // While Ann talks, Bob hears her sentence.
    ExpectCarries(bob_.voiceFile(), talkFrom, talkTo, annSays_, "Bob hearing Ann");

    // Muted, she is not heard, and neither is Bob, who never switched his microphone on.
    auto quiet = Envelope(ReadPcm(bob_.voiceFile(), quietFrom, quietTo));
    ASSERT_GE(quiet.size(), 150u) << Logs();
    EXPECT_LT(Mean(quiet), 30) << "Bob still hears Ann after her mute";
    auto annHears = Envelope(ReadPcm(ann_.voiceFile(), 0, annQuietTo));
    ASSERT_GE(annHears.size(), 500u) << "Ann's voice output did not play";
    EXPECT_LT(*std::max_element(annHears.begin(), annHears.end()), 100)
        << "Ann hears a player who starts muted";

    // Bob's answer reaches Ann.
    ExpectCarries(ann_.voiceFile(), answerFrom, answerTo, bobSays_, "Ann hearing Bob");

    // The effects' output stays effects: every sample a float within full scale (16-bit voice
    // samples read as floats are far outside it).
    {
        std::ifstream in(bob_.effectsFile(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<float> effects(bytes.size() / sizeof(float));
        std::memcpy(effects.data(), bytes.data(), effects.size() * sizeof(float));
        ASSERT_GT(effects.size(), size_t{kVoiceSampleRate});
        size_t wild = 0;
        for (float f : effects)
            wild += !(std::isfinite(f) && std::fabs(f) <= 1.0f);
        EXPECT_EQ(wild, 0u) << "samples of Bob's effects output that no mixer made";
    }
    std::printf("after the mute Bob hears %.1f; Ann hears %.1f before Bob switches on\n",
                Mean(quiet), Mean(annHears));
    for (Window* w : {&ann_, &bob_})
        EXPECT_TRUE(std::filesystem::exists(w->screenshot())) << w->name;
}

}  // namespace
}  // namespace pendrix::e2e
