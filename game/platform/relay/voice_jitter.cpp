#include "platform/relay/voice_jitter.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace pendrix::relay {

namespace {
constexpr size_t kTransitWindow = 100;  // two seconds of frames
constexpr int kShrinkAfter = 100;       // two seconds of frames between checks
}  // namespace

int64_t JitterBuffer::Unwrap(uint16_t seq) {
    if (!haveSeq_) {
        haveSeq_ = true;
        highest_ = seq;
        return seq;
    }
    int16_t delta = static_cast<int16_t>(seq - static_cast<uint16_t>(highest_));
    int64_t ext = highest_ + delta;
    highest_ = std::max(highest_, ext);
    return ext;
}

void JitterBuffer::Push(uint16_t seq, std::vector<uint8_t> payload, double arrival) {
    int64_t ext = Unwrap(seq);
    transits_.push_back(arrival - static_cast<double>(ext) * kFrameSeconds);
    if (transits_.size() > kTransitWindow) transits_.pop_front();
    Retarget();
    if (playing_ && ext < next_) {
        ++late_;
        return;
    }
    packets_[ext] = std::move(payload);
    // A sender far ahead of what is buffered (a long stall): keep only what fits the bound.
    while (!packets_.empty() &&
           packets_.rbegin()->first - packets_.begin()->first >= kMaxTargetFrames * 3) {
        packets_.erase(packets_.begin());
        ++dropped_;
    }
}

void JitterBuffer::Retarget() {
    if (transits_.size() < 5) return;
    std::vector<double> sorted(transits_.begin(), transits_.end());
    std::sort(sorted.begin(), sorted.end());
    double spread = sorted[sorted.size() * 95 / 100] - sorted.front();
    int frames = static_cast<int>(std::ceil(spread / kFrameSeconds - 0.25)) + 1;
    target_ = std::clamp(frames, 1, kMaxTargetFrames);
}

int JitterBuffer::depth() const {
    if (packets_.empty()) return 0;
    int64_t from = playing_ ? next_ : packets_.begin()->first;
    return static_cast<int>(packets_.rbegin()->first - from + 1);
}

JitterBuffer::Next JitterBuffer::Pop() {
    Next out;
    if (!playing_) {
        if (packets_.empty()) {
            waited_ = 0;
            return out;
        }
        ++waited_;
        if (depth() < target_ && waited_ < target_) return out;
        playing_ = true;
        next_ = packets_.begin()->first;
        misses_ = waited_ = sinceCheck_ = 0;
        lowest_ = INT32_MAX;
    }
    // Excess delay: when even the lowest fill of the last two seconds left frames to spare
    // (the sender's clock runs fast, or the jitter calmed down), skip one frame.
    int fill = depth();
    lowest_ = std::min(lowest_, fill);
    if (++sinceCheck_ >= kShrinkAfter || fill > target_ + kMaxTargetFrames) {
        if (lowest_ >= 3 || fill > target_ + kMaxTargetFrames) {
            packets_.erase(next_);
            ++next_;
            ++dropped_;
        }
        sinceCheck_ = 0;
        lowest_ = INT32_MAX;
    }
    auto it = packets_.find(next_);
    if (it != packets_.end()) {
        out.kind = Next::Kind::Packet;
        out.data = std::move(it->second);
        packets_.erase(it);
        misses_ = 0;
    } else if (auto after = packets_.find(next_ + 1); after != packets_.end()) {
        out.kind = Next::Kind::Recovered;
        out.data = after->second;
        ++misses_;
    } else {
        out.kind = Next::Kind::Lost;
        ++misses_;
    }
    ++next_;
    std::erase_if(packets_, [&](const auto& p) { return p.first < next_; });
    // Nothing more to play: the talk spurt is over (or the link stalls); the next frame to
    // arrive starts a new one on the target delay.
    if (packets_.empty() && misses_ >= 3) playing_ = false;
    return out;
}

}  // namespace pendrix::relay
