// The jitter buffer on a simulated clock: order, recovery of a lost frame from the next one,
// and a delay that stays bounded when the sender's clock runs fast or slow for a long game.
#include <gtest/gtest.h>

#include <random>

#include "platform/relay/voice_jitter.h"

namespace pendrix::relay {
namespace {

using Kind = JitterBuffer::Next::Kind;

std::vector<uint8_t> Frame(uint16_t seq) {
    return {static_cast<uint8_t>(seq), static_cast<uint8_t>(seq >> 8)};
}
uint16_t SeqOf(const JitterBuffer::Next& n) {
    return static_cast<uint16_t>(n.data[0] | (n.data[1] << 8));
}

TEST(JitterBuffer, PlaysInOrderRecoversALostFrameFromTheNextAndDropsLateOnes) {
    JitterBuffer b;
    // Arrival order 0 2 1 3 5 6 (4 lost), sequence numbers that wrap past 65535.
    const uint16_t base = 65533;
    std::vector<int> order = {0, 2, 1, 3, 5, 6};
    for (size_t i = 0; i < order.size(); ++i)
        b.Push(static_cast<uint16_t>(base + order[i]), Frame(uint16_t(base + order[i])),
               0.02 * double(i));
    std::vector<std::pair<Kind, int>> got;
    for (int i = 0; i < 8; ++i) {
        auto n = b.Pop();
        got.emplace_back(n.kind, n.kind == Kind::Packet || n.kind == Kind::Recovered
                                     ? uint16_t(SeqOf(n) - base)
                                     : -1);
    }
    std::vector<std::pair<Kind, int>> want = {
        {Kind::Packet, 0},    {Kind::Packet, 1}, {Kind::Packet, 2}, {Kind::Packet, 3},
        {Kind::Recovered, 5}, {Kind::Packet, 5}, {Kind::Packet, 6}, {Kind::Lost, -1}};
    EXPECT_EQ(got, want);
    b.Push(static_cast<uint16_t>(base + 4), Frame(0), 0.2);
    EXPECT_EQ(b.late(), 1u) << "a frame behind the playout is not played";
}

TEST(JitterBuffer, TheDelayDoesNotCreepWhenTheClocksDrift) {
    struct Case {
        const char* what;
        double senderRate;  // sender frames per receiver frame
    };
    for (const Case& c : {Case{"sender 0.5 % fast", 1.005}, Case{"sender 0.5 % slow", 0.995}}) {
        JitterBuffer b;
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> jitter(0, 0.04);
        double lastArrival = 0;
        uint16_t seq = 0;
        double sent = 0;
        int worst = 0;
        int late = 0;  // frames that were not there in time (nothing is lost here)
        // 30 minutes of continuous speech: 90,000 receiver frames.
        for (int frame = 0; frame < 90000; ++frame) {
            double now = frame * JitterBuffer::kFrameSeconds;
            for (sent += c.senderRate; sent >= 1; sent -= 1) {
                lastArrival = std::max(lastArrival, now + jitter(rng));
                b.Push(seq, Frame(seq), lastArrival);
                ++seq;
            }
            auto n = b.Pop();
            if (frame > 3000) worst = std::max(worst, b.depth());
            if (frame > 3000 && n.kind != Kind::Packet) ++late;
        }
        EXPECT_LE(worst, b.targetFrames() + 4) << c.what;
        EXPECT_LT(late, 1800) << c.what << ": under 2 % concealed";
    }
}

}  // namespace
}  // namespace pendrix::relay
