/*
 * Turns microphone samples into Opus packets and the packets of remote members back into one mixed
 * output. Capture cuts its input into frames and queues the packets for TakeOutgoing; Push fills a
 * member's jitter buffer, which Render drains through DecodeNext at the pace of the output. mutex_
 * guards the outgoing queue, the map of remotes and their jitter buffers, while encoding, decoding
 * and mixing run outside it. The sample buffers and codec states therefore rely on a single caller
 * of Capture and a single caller of Render at a time.
 */
#include "platform/relay/voice_mixer.h"

#include <opus/opus.h>

#include <algorithm>

#include "protocol/limits.h"

namespace pendrix::relay {

VoiceMixer::Remote::~Remote() {
    if (decoder) opus_decoder_destroy(decoder);
}

VoiceMixer::VoiceMixer() {
    int error = 0;
    // On failure encoder_ stays null and Capture discards its input, while playback still works.
    encoder_ = opus_encoder_create(kVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
    if (encoder_) {
        opus_encoder_ctl(encoder_, OPUS_SET_BITRATE(24000));
        // In-band FEC lets a packet carry a coarse copy of the frame before it, which DecodeNext
        // uses for a lost frame. The encoder spends bits on it only when the expected loss set
        // below is above zero.
        opus_encoder_ctl(encoder_, OPUS_SET_INBAND_FEC(1));
        opus_encoder_ctl(encoder_, OPUS_SET_PACKET_LOSS_PERC(10));
        opus_encoder_ctl(encoder_, OPUS_SET_DTX(1));
        opus_encoder_ctl(encoder_, OPUS_SET_COMPLEXITY(5));
        opus_encoder_ctl(encoder_, OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    }
}

VoiceMixer::~VoiceMixer() {
    if (encoder_) opus_encoder_destroy(encoder_);
}

void VoiceMixer::Capture(const int16_t* samples, size_t count) {
    bool on = transmitting_;
    if (!on || !encoder_) {
        // A partial frame left from this talk must not be sent at the start of the next one.
        captured_.clear();
        wasTransmitting_ = false;
        return;
    }
    if (!wasTransmitting_) {
        // A fresh start: what the encoder remembers of the last talk is no help.
        opus_encoder_ctl(encoder_, OPUS_RESET_STATE);
        wasTransmitting_ = true;
    }
    // Blocks need not match the frame size. If a frame were 960 samples, a first block of 700
    // would yield no packet and a second would yield one, with 440 samples kept for the next call.
    captured_.insert(captured_.end(), samples, samples + count);
    size_t used = 0;
    uint8_t packet[protocol::kMaxVoiceFrameBytes];
    while (captured_.size() - used >= kVoiceFrameSamples) {
        int n = opus_encode(encoder_, captured_.data() + used, kVoiceFrameSamples, packet,
                            sizeof packet);
        used += kVoiceFrameSamples;
        // Silent frames use up a number too, so numbers keep step with time. The receiver's jitter
        // buffer takes arrival less number times 20 ms as transit; without the gap, ten skipped
        // frames would look like 200 ms of extra delay.
        uint16_t seq = seq_++;
        // One or two bytes: silence under DTX, which needs no transmission.
        if (n <= 2) continue;
        std::lock_guard lock(mutex_);
        // When nobody collects the queue, it stops at 50 frames and newer ones are discarded.
        if (outgoing_.size() < 50) outgoing_.push_back({seq, {packet, packet + n}});
        ++sent_;
    }
    captured_.erase(captured_.begin(), captured_.begin() + static_cast<std::ptrdiff_t>(used));
}

std::vector<VoiceFrameOut> VoiceMixer::TakeOutgoing() {
    std::lock_guard lock(mutex_);
    std::vector<VoiceFrameOut> out;
    out.swap(outgoing_);
    return out;
}

void VoiceMixer::AddSpeaker(int actor) {
    std::lock_guard lock(mutex_);
    // Adding a known actor again keeps its decoder state and buffered audio.
    if (remotes_.count(actor)) return;
    auto remote = std::make_shared<Remote>();
    int error = 0;
    remote->decoder = opus_decoder_create(kVoiceSampleRate, 1, &error);
    remotes_[actor] = std::move(remote);
}

void VoiceMixer::RemoveSpeaker(int actor) {
    std::lock_guard lock(mutex_);
    remotes_.erase(actor);
}

void VoiceMixer::ClearSpeakers() {
    std::lock_guard lock(mutex_);
    remotes_.clear();
}

bool VoiceMixer::HasSpeaker(int actor) const {
    std::lock_guard lock(mutex_);
    return remotes_.count(actor) != 0;
}

void VoiceMixer::SetVolume(int actor, float volume) {
    std::lock_guard lock(mutex_);
    if (auto it = remotes_.find(actor); it != remotes_.end())
        it->second->volume = std::clamp(volume, 0.0f, 1.0f);
}

// Packets from an actor without a speaker are dropped, so AddSpeaker has to come first.
void VoiceMixer::Push(int actor, uint16_t seq, std::vector<uint8_t> payload, double arrival) {
    std::lock_guard lock(mutex_);
    if (auto it = remotes_.find(actor); it != remotes_.end())
        it->second->buffer.Push(seq, std::move(payload), arrival);
}

VoiceMixer::SpeakerStats VoiceMixer::Stats(int actor) const {
    std::lock_guard lock(mutex_);
    SpeakerStats s;
    auto it = remotes_.find(actor);
    if (it == remotes_.end()) return s;
    const Remote& r = *it->second;
    s.target = r.buffer.targetFrames();
    s.depth = r.buffer.depth();
    s.played = r.played;
    s.recovered = r.recovered;
    s.concealed = r.concealed;
    s.late = r.buffer.late();
    s.dropped = r.buffer.dropped();
    return s;
}

// Appends exactly one frame to remote.pcm in every case, which is what lets the loop in Render
// finish.
void VoiceMixer::DecodeNext(Remote& remote) {
    JitterBuffer::Next next;
    {
        std::lock_guard lock(mutex_);
        next = remote.buffer.Pop();
    }
    size_t at = remote.pcm.size();
    remote.pcm.resize(at + kVoiceFrameSamples, 0);
    // Taken after the resize, which may move the samples.
    int16_t* pcm = remote.pcm.data() + at;
    int n = 0;
    switch (next.kind) {
        case JitterBuffer::Next::Kind::Idle:
            return;  // silence, already there
        case JitterBuffer::Next::Kind::Packet:
            n = opus_decode(remote.decoder, next.data.data(),
                            static_cast<opus_int32>(next.data.size()), pcm, kVoiceFrameSamples, 0);
            ++remote.played;
            break;
        case JitterBuffer::Next::Kind::Recovered:
            // The data is the packet after the missing one, and the final 1 asks for its copy of
            // the previous frame. That packet stays buffered: with 4 lost and 5 present, this call
            // rebuilds 4 and the next one plays 5.
            n = opus_decode(remote.decoder, next.data.data(),
                            static_cast<opus_int32>(next.data.size()), pcm, kVoiceFrameSamples, 1);
            ++remote.recovered;
            break;
        case JitterBuffer::Next::Kind::Lost:
            // A null packet makes Opus conceal the gap from what it decoded before.
            n = opus_decode(remote.decoder, nullptr, 0, pcm, kVoiceFrameSamples, 0);
            ++remote.concealed;
            break;
    }
    // A frame the decoder refused (hostile bytes) plays as silence.
    if (n < 0) std::fill(pcm, pcm + kVoiceFrameSamples, int16_t(0));
}

void VoiceMixer::Render(int16_t* out, size_t count) {
    std::vector<std::shared_ptr<Remote>> remotes;
    {
        std::lock_guard lock(mutex_);
        // The copied shared pointers keep a remote and its decoder alive through this call even if
        // RemoveSpeaker erases it meanwhile.
        for (auto& [actor, r] : remotes_)
            remotes.push_back(r);
    }
    mix_.assign(count, 0);
    for (auto& r : remotes) {
        if (!r->decoder) continue;
        // Decodes only what is short; samples beyond count stay in pcm for the next call.
        while (r->pcm.size() < count)
            DecodeNext(*r);
        float volume = r->volume;
        for (size_t i = 0; i < count; ++i)
            mix_[i] += static_cast<int32_t>(static_cast<float>(r->pcm[i]) * volume);
        r->pcm.erase(r->pcm.begin(), r->pcm.begin() + static_cast<std::ptrdiff_t>(count));
    }
    // Summing in 32 bits and limiting once at the end keeps loud voices from wrapping: 30000 plus
    // 10000 gives 40000, which goes out as 32767.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(std::clamp<int32_t>(mix_[i], -32768, 32767));
}

}  // namespace pendrix::relay
