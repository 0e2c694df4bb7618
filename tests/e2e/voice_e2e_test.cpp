// Voice through the real programs: a relay and a web service on loopback, one pendrix-bot
// speaking a sentence that espeak-ng says into a WAV file, another in the same room playing
// what it hears through SDL's file-writing audio driver. The file must carry the sentence:
// its loudness follows the spoken one (envelope correlation far above what the same speech
// played backwards reaches). The second run impairs the speaker's link to the relay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "api_program.h"
#include "impaired_link.h"
#include "platform/sdl/sdl_voice_audio.h"
#include "relay_program.h"
#include "voice/wav_microphone.h"
#include "voice_signal.h"

namespace pendrix::e2e {
namespace {

struct Heard {
    std::vector<int16_t> pcm;
    std::string logs;
};

// Two bot programs in room `room`; the speaker reaches the relay through `speakerPort`.
Heard TalkThrough(RelayProgram& relay, ApiProgram& api, int speakerPort, const std::string& room,
                  const std::string& wav, double seconds) {
    Heard heard;
    std::string dir = relay.dir() + "/" + room;
    std::filesystem::create_directories(dir);
    // The listener has no effects device, but the voice output keeps to a file of its own.
    std::string effects = dir + "/heard.raw";
    std::string out = DiskVoiceOutputFile(effects);
    ChildProcess speaker, listener;
    std::vector<std::string> common = {"--api", api.BaseUrl(), "--players", "1",      "--room",
                                       room,    "--wait-for",  "2",         "--time", "100"};
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), common.begin(), common.end());
        return args;
    };
    EXPECT_TRUE(speaker.Start(PENDRIX_BOT_PROGRAM,
                              with({"--relay", "ws://127.0.0.1:" + std::to_string(speakerPort),
                                    "--voice", wav, "--logs", dir + "/speaker"}),
                              dir + "/speaker.stderr"));
    // The speaker makes the room; the listener comes once it is there (two creations at once
    // would race for the name).
    auto inRoom = [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/speaker", ec)) {
            std::ifstream log(entry.path());
            std::string line;
            while (std::getline(log, line))
                if (line.find("bot in room") != std::string::npos) return true;
        }
        return false;
    };
    for (int i = 0; i < 300 && !inRoom(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", effects.c_str(), 1);
    EXPECT_TRUE(listener.Start(
        PENDRIX_BOT_PROGRAM,
        with({"--relay", relay.address(), "--voice-out", "--logs", dir + "/listener"}),
        dir + "/listener.stderr"));
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    // Talk for a while on the real clock, then both leave.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    speaker.Signal(SIGINT);
    listener.Signal(SIGINT);
    speaker.Wait(20);
    listener.Wait(20);
    heard.pcm = ReadPcm(out);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.path().extension() == ".log") {
            std::ifstream log(entry.path());
            std::string line;
            while (std::getline(log, line))
                if (line.find("oice") != std::string::npos)
                    heard.logs += entry.path().stem().string() + ": " + line + "\n";
        }
    return heard;
}

class VoiceProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(relay_.Start()) << relay_.error();
        ASSERT_EQ(api_.error(), "");
        wav_ = relay_.dir() + "/speech.wav";
        std::string command =
            "espeak-ng -w " + wav_ +
            " 'Draw a little house with a red roof. Is it a boat? No, it is a house, "
            "well guessed!' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "espeak-ng (scripts/setup installs it)";
        std::vector<int16_t> spoken;
        std::string error;
        ASSERT_TRUE(LoadWavMono48k(wav_, spoken, &error)) << error;
        reference_ = Envelope(spoken);
        reversed_ = std::vector<double>(reference_.rbegin(), reference_.rend());
    }

    void ExpectCarried(const Heard& heard) {
        // The first seconds go to joining the room and the voice room.
        std::vector<int16_t> steady(
            heard.pcm.begin() + std::min<long>(long(heard.pcm.size()), 6 * kVoiceSampleRate),
            heard.pcm.end());
        auto envelope = Envelope(steady);
        // On a loaded machine the listener may join late: four seconds of steady output suffice.
        ASSERT_GE(envelope.size(), 200u) << "too little output; voice lines:\n" << heard.logs;
        double mean = 0;
        for (double e : envelope)
            mean += e;
        mean /= double(envelope.size());
        EXPECT_GT(mean, 300) << "the output is near silent; voice lines:\n" << heard.logs;
        double match = MedianMatch(envelope, reference_);
        double chance = MedianMatch(envelope, reversed_);
        EXPECT_GT(match, 0.45) << "chance level " << chance << "\n" << heard.logs;
        EXPECT_GT(match, chance + 0.1) << heard.logs;
        std::printf("envelope match %.2f (backwards speech %.2f), mean level %.0f\n", match, chance,
                    mean);
    }

    RelayProgram relay_;
    ApiProgram api_;
    std::string wav_;
    std::vector<double> reference_, reversed_;
};

TEST_F(VoiceProgram, ASpokenSentenceReachesTheOtherPlayersOutput) {
    ExpectCarried(TalkThrough(relay_, api_, relay_.port(), "Clear", wav_, 26));
}

TEST_F(VoiceProgram, ItStillDoesWithLossAndJitterOnTheSpeakersLink) {
    ImpairedLink link(relay_.port(), 0.05, 0.040, 7);
    ExpectCarried(TalkThrough(relay_, api_, link.port(), "Rough", wav_, 26));
    EXPECT_GT(link.dropped(), 10u) << "the impairment did its work";
}

}  // namespace
}  // namespace pendrix::e2e
