#include "bot_player.h"

#include <exception>
#include <system_error>

#include "bot_hand.h"
#include "platform/engine.h"
#include "platform/relay/backends.h"
#include "platform/sdl/sdl_voice_audio.h"
#include "platform/voice.h"
#include "round/player_script.h"
#include "scenes/menu_scene.h"
#include "voice/wav_microphone.h"
#include "words/game_random.h"

namespace pendrix::bot {

std::string LogFileName(const std::string& username) {
    std::string name;
    for (char c : username) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return (name.empty() ? "bot" : name) + ".log";
}

void SetUpBotClient(Runtime& runtime) {
    RegisterGameScenes(runtime);
}

namespace {

// The log goes to a file named after the bot's place until the bot has its name; then the file
// takes the name, so it holds the whole run with every line stamped alike.
bool NameLogFile(Runtime& runtime, const std::filesystem::path& from,
                 const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) return false;
    runtime.log().SetFile(to);
    return true;
}

void Play(const BotOptions& options, Team& team, const BotPlayerConfig& config) {
    RuntimeOptions ro;
    ro.profileDir = config.profileDir;
    // Bots need no smooth picture: 30 frames a second keep five of them light on one core.
    ro.frameInterval = 1.0 / 30.0;
    ro.logToStderr = false;
    ro.args = {"--relay", options.relay, "--api", options.api};
    if (!options.caFile.empty()) ro.args.insert(ro.args.end(), {"--ca-file", options.caFile});
    Runtime runtime(ro);
    Runtime::Scope scope(runtime);
    InstallRelayBackends(runtime);
    GameRandom::Current().Seed(config.seed);

    std::filesystem::path early;
    if (!config.logsDir.empty()) {
        early = config.logsDir / ("bot-" + std::to_string(config.index + 1) + ".log");
        std::error_code ec;
        std::filesystem::remove(early, ec);
        runtime.log().SetFile(early);
    }
    SetUpBotClient(runtime);
    VoiceAudioIoFactory mouth;
    if (!options.voice.empty()) {
        std::vector<int16_t> samples;
        std::string error;
        if (!LoadWavMono48k(options.voice, samples, &error)) {
            team.Fail("--voice: " + error);
            return;
        }
        mouth = WavMicrophoneFactory(std::move(samples));
    }
    if (options.voiceOut && config.index == 0)
        VoiceService::SetAudioIoFactory(runtime, SdlVoiceOutputWith(mouth));
    else if (mouth)
        VoiceService::SetAudioIoFactory(runtime, mouth);
    runtime.LoadScene("Menu");

    BotHand hand(runtime, options, team, config.index, config.seed ^ 0x9E3779B9u);
    bool named = early.empty();
    runtime.Run([&] {
        if (!named && !hand.name().empty()) {
            std::filesystem::path path = config.logsDir / LogFileName(hand.name());
            if (!NameLogFile(runtime, early, path))
                team.Fail(hand.name() + ": cannot write " + path.string());
            named = true;
        }
        // A speaking bot taps its microphone on as soon as its voice room lets it.
        if (mouth && VoiceService::Of(runtime).InRoom())
            for (GameObject* object : FindPlayerObjects(runtime))
                if (auto* me = object->GetComponent<PlayerScript>();
                    me && me->IsMine() && me->isMuted)
                    me->Mute(false);
        return !team.stopping();
    });
}

}  // namespace

void RunBotPlayer(const BotOptions& options, Team& team, const BotPlayerConfig& config) {
    try {
        Play(options, team, config);
    } catch (const std::exception& e) {
        team.Fail("bot " + std::to_string(config.index + 1) + ": " + e.what());
    }
}

}  // namespace pendrix::bot
