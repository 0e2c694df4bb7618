// One remote speaker's jitter buffer: audio frames in by sequence number, one 20 ms frame out
// per call, in order, at the pace of the output device.
//
// The delay it keeps is a target number of frames, from the spread of recent arrival times
// (the transit time of each frame less the smallest one of the last two seconds). Playback
// starts once the target is buffered; a missing frame is rebuilt from the next one's forward
// error correction when that is there, else concealed. The delay cannot creep: a talk spurt
// ends when the buffer runs dry and the next one starts on the target again, and during long
// speech a buffer whose lowest fill over two seconds still had frames to spare (the sender's
// clock runs fast against ours) drops a frame.
//
// Not thread-safe: the caller locks.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace pendrix::relay {

class JitterBuffer {
  public:
    static constexpr double kFrameSeconds = 0.02;
    static constexpr int kMaxTargetFrames = 10;

    void Push(uint16_t seq, std::vector<uint8_t> payload, double arrival);

    struct Next {
        enum class Kind { Idle, Packet, Recovered, Lost };
        Kind kind = Kind::Idle;
        std::vector<uint8_t> data;  // Packet: the frame; Recovered: the next frame (its FEC)
    };
    Next Pop();

    int targetFrames() const { return target_; }
    // Frames between the next to play and the newest received.
    int depth() const;
    bool playing() const { return playing_; }
    uint64_t late() const { return late_; }
    uint64_t dropped() const { return dropped_; }

  private:
    int64_t Unwrap(uint16_t seq);
    void Retarget();

    std::map<int64_t, std::vector<uint8_t>> packets_;
    bool haveSeq_ = false;
    int64_t highest_ = 0;
    int64_t next_ = 0;
    bool playing_ = false;
    int waited_ = 0;
    int misses_ = 0;
    int sinceCheck_ = 0;
    int lowest_ = INT32_MAX;  // lowest fill since the last check
    int target_ = 2;
    std::deque<double> transits_;
    uint64_t late_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace pendrix::relay
