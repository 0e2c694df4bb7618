// The audio side of the voice service: the microphone's samples become Opus frames (48 kHz
// mono, 20 ms, in-band FEC, DTX: a silent microphone sends next to nothing), and each remote
// speaker's frames go through its jitter buffer and decoder (FEC for a lost frame when the
// next one is there, concealment otherwise) into one mix for the output.
//
// Threading: Capture runs on the microphone's thread, Render on the output's; the frame loop
// calls the rest. A mutex guards the speakers' buffers and the outgoing frames, held only to
// move frames in and out: encoding and decoding happen outside it, on the device threads,
// each codec state owned by one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/relay/voice_jitter.h"
#include "platform/voice.h"

struct OpusEncoder;
struct OpusDecoder;

namespace pendrix::relay {

inline constexpr size_t kVoiceFrameSamples = kVoiceSampleRate / 50;  // 20 ms

struct VoiceFrameOut {
    uint16_t seq;
    std::vector<uint8_t> payload;
};

class VoiceMixer : public VoiceAudioEngine {
  public:
    VoiceMixer();
    ~VoiceMixer() override;
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // Device threads.
    void Capture(const int16_t* samples, size_t count) override;
    void Render(int16_t* out, size_t count) override;

    // Frame loop.
    void SetTransmitting(bool on) { transmitting_ = on; }
    bool transmitting() const { return transmitting_; }
    std::vector<VoiceFrameOut> TakeOutgoing();
    void AddSpeaker(int actor);
    void RemoveSpeaker(int actor);
    void ClearSpeakers();
    bool HasSpeaker(int actor) const;
    void SetVolume(int actor, float volume);
    void Push(int actor, uint16_t seq, std::vector<uint8_t> payload, double arrival);

    struct SpeakerStats {
        int target = 0;
        int depth = 0;
        uint64_t played = 0, recovered = 0, concealed = 0, late = 0, dropped = 0;
    };
    SpeakerStats Stats(int actor) const;
    uint64_t framesSent() const { return sent_; }

  private:
    struct Remote {
        JitterBuffer buffer;             // under mutex_
        OpusDecoder* decoder = nullptr;  // render thread only
        std::vector<int16_t> pcm;        // render thread only: decoded, not yet mixed
        std::atomic<float> volume{1.0f};
        std::atomic<uint64_t> played{0}, recovered{0}, concealed{0};
        ~Remote();
    };
    void DecodeNext(Remote& remote);

    mutable std::mutex mutex_;
    std::map<int, std::shared_ptr<Remote>> remotes_;
    std::vector<VoiceFrameOut> outgoing_;
    std::atomic<bool> transmitting_{false};
    std::atomic<uint64_t> sent_{0};
    // Capture thread only.
    OpusEncoder* encoder_ = nullptr;
    std::vector<int16_t> captured_;
    uint16_t seq_ = 0;
    bool wasTransmitting_ = false;
    std::vector<int32_t> mix_;  // render thread only
};

}  // namespace pendrix::relay
