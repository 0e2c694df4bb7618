// Mouth-to-ear latency of voice chat, two ways.
//
// Live (default): the real pendrix-relay as a child process on loopback and two game clients
// in this process, each a whole runtime with its network and voice service, in one game room
// and its voice room; their frames run at 60 per second on the real clock. The speaker's
// microphone is a device with a 10 ms period driven by a thread of its own on the real clock,
// as a sound card would; the listener plays through the game's own SDL voice output on SDL's
// file-writing driver (SDL_AUDIODRIVER=disk), SDL's audio thread asking for each 10 ms buffer.
// A click train goes into the microphone and each click's onset is found in the rendered output.
// Two figures from the same clicks: the engine's (from the block handed to the engine to the
// render call that returns it) and with the devices' buffers (from the moment the click's first
// sample would be spoken, a block before the capture path hands its block over, to the moment
// it would be heard, after the output buffer already playing). --impaired puts 5 % loss of audio
// frames and 0-40 ms of jitter on the speaker's link (tests/e2e/impaired_link).
//
// Simulated (--minutes M): the codec, jitter buffer and mix alone on a simulated clock, with
// speech-like sound that never pauses (so the jitter buffer never restarts on a pause), the
// sender's clock running 0.1 % fast or slow, 5 % loss and 0-40 ms jitter: whether the delay
// creeps over a long game.
//
//   voice_latency_bench [--seconds S] [--impaired] | --minutes M [--drift PPM]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <opus/opus.h>
#include <time.h>
#include <unistd.h>

#include "impaired_link.h"
#include "platform/relay/backends.h"
#include "platform/relay/relay_voice.h"
#include "platform/sdl/sdl_voice_audio.h"
#include "relay_program.h"

using namespace pendrix;

namespace {

// Times clicks from a synthetic microphone to the rendered output, and measures the CPU time of
// the voice mixer. main runs one of three paths: Cpu, Simulated or Live. In Live, the threads of
// Mouth and Ear add click and onset times to two vectors behind one mutex, while FramesUntil
// drives both runtimes on the main thread; Live then pairs the times. Simulated does the same with
// two mixers and a virtual clock in a single loop, and both hand their latencies to Report.
constexpr size_t kBlock = kVoiceSampleRate / 100;  // 10 ms
// Seconds between clicks. It bounds the delays that can be told apart: Live accepts a match up to
// 0.7 * 0.7 = 0.49 s, and both detectors ignore the 0.7 / 2 = 0.35 s after an onset, well past the
// 40 ms of the click itself.
constexpr double kClickEvery = 0.7;
// Peak of a click. The detectors depend on it: Ear listens for more than a quarter of it, 4000,
// and Simulated for more than 9000, far above its background of at most 2500.
constexpr int16_t kClickLevel = 16000;

// Seconds since the steady clock's own epoch, so the audio threads can turn a value back into a
// steady_clock time_point for sleep_until.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A speech-like click: 40 ms of a gliding tone, loud.
int16_t ClickSample(size_t i) {
    // i counts from the click's own start, so clicks have one shape. The frequency glides from 400
    // Hz to 400 + 6000 * 0.04 = 640 Hz, and the wave passes a quarter of its peak after about 0.1
    // ms, which makes the onset sharp.
    double t = double(i) / kVoiceSampleRate;
    return static_cast<int16_t>(kClickLevel * std::sin(2 * M_PI * (400 + 3000 * t) * t));
}
constexpr size_t kClickSamples = kVoiceSampleRate / 25;

// Takes ms by value because it sorts its copy. With no click heard the figures print as -1.
void Report(const char* what, std::vector<double> ms, size_t clicks) {
    std::sort(ms.begin(), ms.end());
    // Reads index p * (n - 1), rounded down: of 43 values, p99 gives 41.58 and so index 41, the
    // second largest. The empty test has to come first, since size() - 1 would wrap around.
    auto pct = [&](double p) { return ms.empty() ? -1.0 : ms[size_t(p * double(ms.size() - 1))]; };
    std::printf("%s: %zu of %zu clicks heard, mouth-to-ear p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
                what, ms.size(), clicks, pct(0.5), pct(0.99), ms.empty() ? -1.0 : ms.back());
}

// ---- live

// Both ways of timing a click: at the engine, and at the device's edge (mouth or ear).
struct Times {
    std::vector<double> engine, device;
};

class Mouth : public VoiceAudioIo {
  public:
    explicit Mouth(Times& clicks, std::mutex& m) : clicks_(clicks), mutex_(m) {}
    Opened Start(VoiceAudioEngine& engine) override {
        running_ = true;
        thread_ = std::thread([this, &engine] {
            std::vector<int16_t> block(kBlock);
            size_t n = 0, every = size_t(kClickEvery * kVoiceSampleRate);
            double next = Now();
            while (running_) {
                for (size_t i = 0; i < kBlock; ++i, ++n) {
                    size_t into = n % every;
                    block[i] = into < kClickSamples ? ClickSample(into) : 0;
                    if (into == 0) {
                        // A capture path of blocks this size hands sample i over (kBlock - i)
                        // samples after it was spoken.
                        double now = Now();
                        std::lock_guard lock(mutex_);
                        clicks_.engine.push_back(now);
                        clicks_.device.push_back(now - double(kBlock - i) / kVoiceSampleRate);
                    }
                }
                engine.Capture(block.data(), block.size());
                next += 0.01;
                std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(next))));
            }
        });
        return {true, false, ""};
    }
    void Stop() override {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

  private:
    Times& clicks_;
    std::mutex& mutex_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// The listener's ear at the game's own SDL voice output: every buffer SDL asks for passes
// through here on its way from the engine, timed where SDL asks for it. What is rendered then is
// heard after the buffer already playing: one buffer later.
class Ear : public VoiceAudioIo, public VoiceAudioEngine {
  public:
    Ear(Times& heard, std::mutex& m) : heard_(heard), mutex_(m) {}
    Opened Start(VoiceAudioEngine& engine) override {
        engine_ = &engine;
        device_ = SdlVoiceAudioFactory(false)();
        return device_->Start(*this);
    }
    void Stop() override {
        if (device_) device_->Stop();
    }
    void Capture(const int16_t* samples, size_t count) override {
        engine_->Capture(samples, count);
    }
    void Render(int16_t* out, size_t count) override {
        double at = Now();
        engine_->Render(out, count);
        double buffer = double(count) / kVoiceSampleRate;
        for (size_t i = 0; i < count; ++i) {
            double t = at + double(i) / kVoiceSampleRate;
            if (std::abs(out[i]) > kClickLevel / 4 && t > quietUntil_) {
                std::lock_guard lock(mutex_);
                heard_.engine.push_back(t);
                heard_.device.push_back(t + buffer);
                quietUntil_ = t + kClickEvery / 2;
            }
        }
    }

  private:
    Times& heard_;
    std::mutex& mutex_;
    VoiceAudioEngine* engine_ = nullptr;
    std::unique_ptr<VoiceAudioIo> device_;
    double quietUntil_ = 0;
};

// Runs one frame of each runtime in turn, inside its Scope, until done returns true or limit
// seconds have passed; false means the time ran out. A done that returns false every time makes it
// a plain timed run, which Live uses to settle and to measure.
bool FramesUntil(std::vector<Runtime*> rts, const std::function<bool()>& done, double limit) {
    double end = Now() + limit;
    while (Now() < end) {
        for (auto* rt : rts) {
            Runtime::Scope scope(*rt);
            rt->Frame();
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
    return false;
}

int Live(double seconds, bool impaired) {
    e2e::RelayProgram relay;
    if (!relay.Start(0, {"--idle-timeout", "600"})) {
        std::fprintf(stderr, "relay: %s\n", relay.error().c_str());
        return 1;
    }
    std::unique_ptr<e2e::ImpairedLink> link;
    if (impaired) link = std::make_unique<e2e::ImpairedLink>(relay.port(), 0.05, 0.040, 3);
    Times clicks, heard;
    std::mutex mutex;
    RuntimeOptions options;
    options.logToStderr = false;
    Runtime a(options), b(options);
    InstallRelayBackends(a);
    InstallRelayBackends(b);
    a.settings().Set("relay",
                     "ws://127.0.0.1:" + std::to_string(link ? link->port() : relay.port()));
    b.settings().Set("relay", relay.address());
    VoiceService::SetAudioIoFactory(a, [&] { return std::make_unique<Mouth>(clicks, mutex); });
    VoiceService::SetAudioIoFactory(b, [&] { return std::make_unique<Ear>(heard, mutex); });
    auto scoped = [](Runtime& rt, auto f) {
        Runtime::Scope scope(rt);
        return f();
    };
    scoped(a, [&] { return Network::Of(a).ConnectUsingSettings(); });
    scoped(b, [&] { return Network::Of(b).ConnectUsingSettings(); });
    if (!FramesUntil(
            {&a, &b},
            [&] {
                return Network::Of(a).IsConnectedAndReady() && Network::Of(b).IsConnectedAndReady();
            },
            10))
        return std::fprintf(stderr, "no game link\n"), 1;
    scoped(a, [&] { return Network::Of(a).CreateRoom("Bench", {}); });
    FramesUntil(
        {&a, &b}, [&] { return Network::Of(a).InRoom(); }, 10);
    scoped(b, [&] { return Network::Of(b).JoinRoom("Bench"); });
    FramesUntil(
        {&a, &b}, [&] { return Network::Of(b).InRoom(); }, 10);
    for (Runtime* rt : {&a, &b}) {
        Runtime::Scope scope(*rt);
        VoiceService::Of(*rt).ConnectUsingSettings();
    }
    FramesUntil(
        {&a, &b},
        [&] { return VoiceService::Of(a).IsConnected() && VoiceService::Of(b).IsConnected(); }, 10);
    for (Runtime* rt : {&a, &b}) {
        Runtime::Scope scope(*rt);
        VoiceService::Of(*rt).OpJoinOrCreateRoom("Bench", {}, {});
        FramesUntil(
            {&a, &b}, [&] { return VoiceService::Of(*rt).InRoom(); }, 10);
    }
    {
        Runtime::Scope scope(a);
        Recorder& mic = a.CreateObject("Mic").AddComponent<Recorder>();
        mic.transmitEnabled = true;
        VoiceService::Of(a).SetPrimaryRecorder(&mic);
    }
    FramesUntil(
        {&a, &b}, [] { return false; }, 2);  // settles
    {
        std::lock_guard lock(mutex);
        clicks = {};
        heard = {};
    }
    FramesUntil(
        {&a, &b}, [] { return false; }, seconds);
    std::lock_guard lock(mutex);
    auto match = [](const std::vector<double>& said, const std::vector<double>& got) {
        std::vector<double> ms;
        for (double c : said)
            for (double h : got)
                if (h > c && h - c < kClickEvery * 0.7) {
                    ms.push_back((h - c) * 1000);
                    break;
                }
        return ms;
    };
    std::string what = impaired ? "live, impaired link" : "live, loopback";
    Report((what + ", engine to engine").c_str(), match(clicks.engine, heard.engine),
           clicks.engine.size());
    Report((what + ", with the devices' buffers").c_str(), match(clicks.device, heard.device),
           clicks.device.size());
    auto st = static_cast<RelayVoice&>(VoiceService::Of(b)).mixer().Stats(1);
    std::printf("  listener: jitter target %d ms, played %llu, recovered %llu, concealed %llu\n",
                st.target * 20, (unsigned long long)st.played, (unsigned long long)st.recovered,
                (unsigned long long)st.concealed);
    if (link)
        std::printf("  link dropped %llu of %llu messages\n", (unsigned long long)link->dropped(),
                    (unsigned long long)(link->dropped() + link->passed()));
    return 0;
}

// ---- simulated

int Simulated(double minutes, double driftPpm) {
    relay::VoiceMixer sender, receiver;
    sender.SetTransmitting(true);
    receiver.AddSpeaker(1);
    // A fixed seed, so that repeated runs meet the same losses and delays and can be compared.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> unit(0, 1);
    struct InFlight {
        double at;
        relay::VoiceFrameOut frame;
    };
    std::deque<InFlight> flight;
    double lastArrival = 0, rate = 1 + driftPpm * 1e-6;
    double owed = 0;
    uint64_t sent = 0;
    size_t every = size_t(kClickEvery * kVoiceSampleRate);
    std::vector<double> clickTimes;
    std::vector<std::pair<double, double>> lat;  // (time, ms)
    double quietUntil = 0;
    size_t clickIndex = 0;
    std::vector<int16_t> block;
    std::vector<int16_t> out(kBlock);
    double phase = 0;
    for (double t = 0; t < minutes * 60; t += 0.01) {
        // The sender's clock runs at rate times the receiver's, and the fraction of a sample is
        // carried over. With blocks of 480 and +1000 ppm, 480.48 samples are owed per step: two
        // blocks of 480, then one of 481 with 0.44 left.
        owed += double(kBlock) * rate;
        block.resize(size_t(owed));
        owed -= double(block.size());
        for (auto& s : block) {
            size_t into = sent % every;
            double tt = double(sent) / kVoiceSampleRate;
            // Speech-like background that never stops, and the click on top.
            double level = 2500 * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * tt));
            // The pitch wanders between 150 and 350 Hz, so the phase is summed sample by sample;
            // computing it from the time directly would bend the glide.
            phase += 2 * M_PI * (250 + 100 * std::sin(2 * M_PI * 3 * tt)) / kVoiceSampleRate;
            double v = level * std::sin(phase) + (into < kClickSamples ? ClickSample(into) : 0);
            s = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            // Converts the sample's index to the receiver's time: the sender's samples last 1 /
            // (kVoiceSampleRate * rate) seconds each.
            if (into == 0)
                clickTimes.push_back(t + double(&s - block.data()) / (kVoiceSampleRate * rate));
            ++sent;
        }
        sender.Capture(block.data(), block.size());
        for (auto& f : sender.TakeOutgoing()) {
            if (unit(rng) < 0.05) continue;
            // Each frame takes 2 to 42 ms but cannot overtake the one before, as on a TCP stream.
            // If a frame sent at 1.00 arrives at 1.037, one sent at 1.02 with a 7 ms delay waits
            // until 1.037 too.
            double at = std::max(lastArrival, t + 0.002 + 0.040 * unit(rng));
            lastArrival = at;
            flight.push_back({at, std::move(f)});
        }
        // Arrival times do not decrease along the queue, so looking at the front is enough.
        while (!flight.empty() && flight.front().at <= t) {
            receiver.Push(1, flight.front().frame.seq, std::move(flight.front().frame.payload), t);
            flight.pop_front();
        }
        receiver.Render(out.data(), out.size());
        for (size_t i = 0; i < kBlock; ++i) {
            double at = t + double(i) / kVoiceSampleRate;
            if (std::abs(out[i]) > 9000 && at > quietUntil) {
                quietUntil = at + kClickEvery / 2;
                // Moves to the last click before the onset, so a lost click does not shift later
                // pairs. With clicks at 0.0 and 0.7, an onset at 0.85 gives 150 ms. This holds
                // while the delay stays under kClickEvery.
                while (clickIndex + 1 < clickTimes.size() && clickTimes[clickIndex + 1] < at)
                    ++clickIndex;
                if (clickIndex < clickTimes.size() && at > clickTimes[clickIndex])
                    lat.push_back({t, (at - clickTimes[clickIndex]) * 1000});
            }
        }
    }
    auto window = [&](double from, double to) {
        std::vector<double> ms;
        for (auto& [t, v] : lat)
            if (t >= from && t < to) ms.push_back(v);
        return ms;
    };
    // 60 / 0.7 = 85.7, cut to 85.
    size_t perMinute = size_t(60 / kClickEvery);
    char label[96];
    // The first, middle and last minute: a delay that creeps shows as a rise between them. For 10
    // minutes they start at 0, 5 and 9 and print as 1, 6 and 10.
    for (double m : {0.0, minutes / 2, minutes - 1}) {
        std::snprintf(label, sizeof label, "simulated, drift %+.0f ppm, minute %.0f", driftPpm,
                      m + 1);
        Report(label, window(m * 60, (m + 1) * 60), perMinute);
    }
    auto st = receiver.Stats(1);
    std::printf(
        "  jitter target %d ms, played %llu, recovered %llu, concealed %llu, dropped %llu\n",
        st.target * 20, (unsigned long long)st.played, (unsigned long long)st.recovered,
        (unsigned long long)st.concealed, (unsigned long long)st.dropped);
    return 0;
}

// ---- client CPU

double ThreadCpu() {
    // Counts the calling thread's CPU time, so waiting and other threads are left out.
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One client talking and hearing four: its mixer encodes the microphone and decodes, buffers
// and mixes four speakers, 60 s of audio as fast as it goes; against the codec calls alone
// (one encode and four decodes per 20 ms with libopus directly), in the same run.
int Cpu() {
    constexpr double kSeconds = 60;
    constexpr int kOthers = 4;
    std::vector<std::unique_ptr<relay::VoiceMixer>> others;
    std::vector<std::vector<relay::VoiceFrameOut>> streams(kOthers);
    std::vector<int16_t> speech(kBlock * 2);
    // The four incoming streams are encoded before the clock starts, so that their cost stays out
    // of the result. Each has its own tone, 200 to 320 Hz.
    for (int k = 0; k < kOthers; ++k) {
        relay::VoiceMixer m;
        m.SetTransmitting(true);
        for (double t = 0; t < kSeconds; t += 0.02) {
            for (size_t i = 0; i < speech.size(); ++i) {
                double tt = t + double(i) / kVoiceSampleRate;
                speech[i] = static_cast<int16_t>(6000 * (0.6 + 0.4 * std::sin(2 * M_PI * 4 * tt)) *
                                                 std::sin(2 * M_PI * (200 + 40 * k) * tt));
            }
            m.Capture(speech.data(), speech.size());
            for (auto& f : m.TakeOutgoing())
                streams[size_t(k)].push_back(std::move(f));
        }
    }
    relay::VoiceMixer me;
    me.SetTransmitting(true);
    for (int k = 0; k < kOthers; ++k)
        me.AddSpeaker(k + 1);
    std::vector<int16_t> out(kBlock * 2);
    std::vector<size_t> next(kOthers, 0);
    double start = ThreadCpu();
    for (double t = 0; t < kSeconds; t += 0.02) {
        for (int k = 0; k < kOthers; ++k)
            if (next[size_t(k)] < streams[size_t(k)].size()) {
                auto& f = streams[size_t(k)][next[size_t(k)]++];
                // The payload is passed without a move, because the codec run below decodes the
                // same frames again.
                me.Push(k + 1, f.seq, f.payload, t);
            }
        me.Capture(speech.data(), speech.size());
        // Takes the encoded frames off the mixer in each step and discards them, since nobody
        // listens.
        me.TakeOutgoing();
        me.Render(out.data(), out.size());
    }
    double mine = ThreadCpu() - start;

    int error = 0;
    OpusEncoder* enc = opus_encoder_create(kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    opus_encoder_ctl(enc, OPUS_SET_BITRATE(24000));
    opus_encoder_ctl(enc, OPUS_SET_INBAND_FEC(1));
    opus_encoder_ctl(enc, OPUS_SET_COMPLEXITY(5));
    std::vector<OpusDecoder*> decs;
    // A decoder keeps state from packet to packet, so each speaker needs its own.
    for (int k = 0; k < kOthers; ++k)
        decs.push_back(opus_decoder_create(kVoiceSampleRate, 1, &error));
    // Rewinds the streams, so both runs decode the same packets.
    std::fill(next.begin(), next.end(), 0);
    uint8_t packet[400];
    start = ThreadCpu();
    for (double t = 0; t < kSeconds; t += 0.02) {
        if (opus_encode(enc, speech.data(), int(speech.size()), packet, sizeof packet) < 0)
            return 1;
        for (int k = 0; k < kOthers; ++k)
            if (next[size_t(k)] < streams[size_t(k)].size()) {
                auto& f = streams[size_t(k)][next[size_t(k)]++];
                if (opus_decode(decs[size_t(k)], f.payload.data(), int(f.payload.size()),
                                out.data(), int(out.size()), 0) < 0)
                    return 1;
            }
    }
    double codec = ThreadCpu() - start;
    // CPU seconds over seconds of audio: 0.6 s for the 60 s is 1 % of a core.
    std::printf(
        "client CPU, talking and hearing %d: %.2f %% of one core (codec calls alone %.2f "
        "%%)\n",
        kOthers, 100 * mine / kSeconds, 100 * codec / kSeconds);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 30, minutes = 0, drift = 1000;
    bool impaired = false;
    for (int i = 1; i < argc; ++i) {
        std::string k = argv[i];
        if (k == "--impaired")
            impaired = true;
        else if (k == "--seconds" && i + 1 < argc)
            seconds = std::stod(argv[++i]);
        else if (k == "--minutes" && i + 1 < argc)
            minutes = std::stod(argv[++i]);
        else if (k == "--drift" && i + 1 < argc)
            drift = std::stod(argv[++i]);
        else if (k == "--cpu")
            return Cpu();
    }
    if (minutes > 0) return Simulated(minutes, drift);
    // The listener's output is SDL's, on its file-writing driver, into a file that goes.
    char dir[] = "/tmp/pendrix-voice-latency-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    std::string file = std::string(dir) + "/effects.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    int status = Live(seconds, impaired);
    std::remove(file.c_str());
    std::remove(DiskVoiceOutputFile(file).c_str());
    rmdir(dir);
    return status;
}
