// Voice rooms of the relay core: join-or-create by name, admission only with the game relay's
// pass, audio fan-out stamped with the pass's actor, and what a slow receiver loses.
#include <gtest/gtest.h>

#include <deque>

#include "server/relay/relay_core.h"

namespace pendrix::relay {
namespace {

using namespace protocol;

struct Peer {
    RelayCore* core = nullptr;
    SessionId id = 0;
    std::vector<AnyFrame> got;
    std::vector<MessagePtr> keep;  // decoded frames point into these

    template <class F>
    void Send(const F& frame, double now) {
        auto bytes = Encode(frame);
        core->Receive(id, bytes, now);
    }
    void Drain() {
        SendQueue* q = core->queue(id);
        if (!q) return;
        while (auto m = q->PopFrame()) {
            keep.push_back(m);
            AnyFrame f;
            EXPECT_EQ(Decode(m->frame(), Direction::ToClient, f), DecodeError::None);
            got.push_back(f);
        }
    }
    template <class F>
    std::vector<const F*> All() const {
        std::vector<const F*> out;
        for (auto& g : got)
            if (auto* f = std::get_if<F>(&g)) out.push_back(f);
        return out;
    }
    template <class F>
    const F* Last() const {
        auto all = All<F>();
        return all.empty() ? nullptr : all.back();
    }
    VoiceJoin JoinWith(uint8_t op, std::string_view room = {}) const {
        const VoiceTicket* t = Last<VoiceTicket>();
        EXPECT_TRUE(t) << "no pass received";
        if (!t) return {};
        return VoiceJoin{op,    room.empty() ? t->room : room, t->room_epoch, t->actor, t->expires,
                         t->mac};
    }
    void Clear() {
        got.clear();
        keep.clear();
    }
};

class RelayVoiceTest : public ::testing::Test {
  protected:
    RelayVoiceTest() : directory_(100, 1) { Reset({}); }
    void Reset(RelaySettings settings) {
        core_ = std::make_unique<RelayCore>(settings, directory_, 0,
                                            [this](std::string_view l) { log_.emplace_back(l); });
    }
    Peer Connect(RelayCore& core) {
        Peer p;
        p.core = &core;
        p.id = core.Open(now_, "test");
        p.Send(Hello{kProtocolVersion, "pendrix", "1.0", "n"}, now_);
        p.Drain();
        EXPECT_TRUE(p.Last<Welcome>());
        p.Clear();
        return p;
    }
    Peer Connect() { return Connect(*core_); }
    // A player in game room "Ann1" (created by the first) with its pass.
    Peer Player(bool create) {
        Peer p = Connect();
        if (create)
            p.Send(CreateRoom{"Ann1", 5, true, true, 0, {}, {}, {}}, now_);
        else
            p.Send(JoinRoom{"Ann1"}, now_);
        p.Drain();
        EXPECT_TRUE(p.Last<JoinedRoom>());
        return p;
    }
    void Advance(double seconds) {
        for (double end = now_ + seconds; now_ < end;) {
            now_ += 0.5;
            core_->Tick(now_);
        }
    }

    double now_ = 100;
    Directory directory_;
    std::unique_ptr<RelayCore> core_;
    std::vector<std::string> log_;
};

TEST_F(RelayVoiceTest, FirstCreatesLaterJoinAndAudioCarriesThePassesActor) {
    Peer ga = Player(true), gb = Player(false);
    Peer va = Connect(), vb = Connect();

    va.Send(ga.JoinWith(op_kind::kJoinRandom), now_);
    va.Drain();
    ASSERT_TRUE(va.Last<OpFailed>());
    EXPECT_EQ(va.Last<OpFailed>()->code, op_error::kNoRandomVoiceRoom);
    va.Send(ga.JoinWith(op_kind::kCreate), now_);
    va.Drain();
    ASSERT_TRUE(va.Last<VoiceJoined>());
    EXPECT_TRUE(va.Last<VoiceJoined>()->created);
    EXPECT_EQ(va.Last<VoiceJoined>()->actor, 1);

    vb.Send(gb.JoinWith(op_kind::kCreate), now_);
    vb.Drain();
    ASSERT_TRUE(vb.Last<OpFailed>());
    EXPECT_EQ(vb.Last<OpFailed>()->code, op_error::kNameTaken);
    vb.Send(gb.JoinWith(op_kind::kJoin), now_);
    vb.Drain();
    va.Drain();
    const VoiceJoined* jb = vb.Last<VoiceJoined>();
    ASSERT_TRUE(jb);
    EXPECT_FALSE(jb->created);
    EXPECT_EQ(jb->actor, 2);
    ASSERT_EQ(jb->members.size(), 1u);
    EXPECT_EQ(jb->members[0].actor, 1);
    ASSERT_TRUE(va.Last<protocol::VoiceMember>());
    EXPECT_EQ(va.Last<protocol::VoiceMember>()->actor, 2);
    EXPECT_EQ(core_->rooms(), 1u) << "voice rooms are not game rooms";
    EXPECT_EQ(core_->voiceRooms(), 1u);

    const uint8_t opus[] = {1, 2, 3};
    va.Clear();
    va.Send(protocol::VoiceSend{7, Bytes(opus)}, now_);
    va.Drain();
    vb.Drain();
    EXPECT_TRUE(va.All<VoiceData>().empty()) << "no echo to the speaker";
    ASSERT_EQ(vb.All<VoiceData>().size(), 1u);
    EXPECT_EQ(vb.Last<VoiceData>()->sender, 1);
    EXPECT_EQ(vb.Last<VoiceData>()->seq, 7);
    EXPECT_EQ(std::vector<uint8_t>(vb.Last<VoiceData>()->payload.begin(),
                                   vb.Last<VoiceData>()->payload.end()),
              std::vector<uint8_t>({1, 2, 3}));

    // The last one out closes the voice room; the game room stays.
    va.Send(VoiceLeave{}, now_);
    vb.core->Lost(vb.id, "gone", now_);
    EXPECT_EQ(core_->voiceRooms(), 0u);
    EXPECT_EQ(core_->rooms(), 1u);
}

TEST_F(RelayVoiceTest, OnlyAValidPassForThatRoomAdmits) {
    Peer ga = Player(true);
    Peer outsider = Connect();
    outsider.Send(CreateRoom{"Other", 5, true, true, 0, {}, {}, {}}, now_);
    outsider.Drain();
    VoiceJoin good = ga.JoinWith(op_kind::kCreate);

    struct Case {
        const char* what;
        VoiceJoin join;
        int32_t code;
    };
    VoiceJoin forged = good;
    std::string forgedMac(good.mac);
    forgedMac[0] = forgedMac[0] == 'a' ? 'b' : 'a';
    forged.mac = forgedMac;
    VoiceJoin otherRoom = good;
    otherRoom.room = "Other";
    VoiceJoin otherActor = good;
    otherActor.actor = 2;
    VoiceJoin longer = good;
    longer.expires += 3600;
    std::vector<Case> cases = {
        {"forged signature", forged, op_error::kNotAdmitted},
        {"pass of another room", otherRoom, op_error::kNotAdmitted},
        {"pass with another actor", otherActor, op_error::kNotAdmitted},
        {"pass made to last longer", longer, op_error::kNotAdmitted},
    };
    for (const auto& c : cases) {
        Peer v = Connect();
        v.Send(c.join, now_);
        v.Drain();
        ASSERT_TRUE(v.Last<OpFailed>()) << c.what;
        EXPECT_EQ(v.Last<OpFailed>()->code, c.code) << c.what;
        EXPECT_FALSE(v.Last<VoiceJoined>()) << c.what;
    }
    EXPECT_EQ(core_->voiceRooms(), 0u);

    // The game connection itself is refused, and so is a pass that ran out.
    std::string mac(good.mac), room(good.room);
    good.mac = mac;
    good.room = room;
    ga.Clear();
    ga.Send(good, now_);
    ga.Drain();
    ASSERT_TRUE(ga.Last<OpFailed>());
    EXPECT_EQ(ga.Last<OpFailed>()->code, op_error::kInvalidOperation);
    Advance(RelaySettings{}.voicePassSeconds + 1);
    Peer late = Connect();
    late.Send(good, now_);
    late.Drain();
    ASSERT_TRUE(late.Last<OpFailed>());
    EXPECT_EQ(late.Last<OpFailed>()->code, op_error::kNotAdmitted);
    EXPECT_EQ(core_->voiceRooms(), 0u);
}

TEST_F(RelayVoiceTest, LeavingTheGameRoomEndsTheSeatAtOnceAndItsPassAdmitsNothing) {
    Peer ga = Player(true), gb = Player(false);
    Peer va = Connect(), vb = Connect();
    va.Send(ga.JoinWith(op_kind::kCreate), now_);
    vb.Send(gb.JoinWith(op_kind::kJoin), now_);
    vb.Drain();
    ASSERT_TRUE(vb.Last<VoiceJoined>());
    VoiceJoin old = gb.JoinWith(op_kind::kJoin);

    // b leaves the game room; its voice connection stays and says nothing more.
    gb.Send(LeaveRoom{false}, now_);
    vb.Drain();
    ASSERT_TRUE(vb.Last<VoiceLeft>());
    EXPECT_EQ(std::string(vb.Last<VoiceLeft>()->reason), "left the game room");
    const uint8_t opus[] = {9};
    vb.Clear();
    va.Send(protocol::VoiceSend{1, Bytes(opus)}, now_);
    vb.Drain();
    EXPECT_TRUE(vb.All<VoiceData>().empty()) << "one who left the game room hears nothing";

    // Its pass, still within its lifetime, neither brings it back nor renews anything.
    for (uint8_t op : {op_kind::kJoin, op_kind::kCreate}) {
        old.op = op;
        vb.Send(old, now_);
        vb.Drain();
        ASSERT_TRUE(vb.Last<OpFailed>());
        EXPECT_EQ(vb.Last<OpFailed>()->code, op_error::kNotAdmitted);
    }
    va.Drain();
    EXPECT_FALSE(va.Last<VoiceLeft>()) << "the member stays";
    EXPECT_EQ(core_->occupancy().voiceSeats, 1u);
}

// One player who joins and leaves the game room again and again, taking a voice seat with each
// fresh pass, holds one seat at most: the players who come later all get theirs.
TEST_F(RelayVoiceTest, APlayerJoiningOverAndOverHoldsOneSeatAtMost) {
    Peer host = Player(true);
    Peer vhost = Connect();
    vhost.Send(host.JoinWith(op_kind::kCreate), now_);
    Peer squatter = Connect();
    std::vector<Peer> seats;
    for (int i = 0; i < 4; ++i) {
        squatter.Send(JoinRoom{"Ann1"}, now_);
        squatter.Drain();
        Peer v = Connect();
        v.Send(squatter.JoinWith(op_kind::kJoin), now_);
        v.Drain();
        ASSERT_TRUE(v.Last<VoiceJoined>()) << "round " << i;
        seats.push_back(v);
        if (i < 3) squatter.Send(LeaveRoom{false}, now_);
    }
    EXPECT_EQ(core_->occupancy().voiceSeats, 2u) << "the host's and the squatter's last";
    for (int i = 0; i < 3; ++i) {
        Peer g = Player(false);
        Peer v = Connect();
        v.Send(g.JoinWith(op_kind::kJoin), now_);
        v.Drain();
        EXPECT_TRUE(v.Last<VoiceJoined>()) << "player " << i;
    }
    EXPECT_EQ(core_->occupancy().voiceSeats, 5u);
}

TEST_F(RelayVoiceTest, APassOfAClosedRoomDoesNotOpenALaterRoomOfTheSameName) {
    Peer old = Player(true);
    VoiceJoin stale = old.JoinWith(op_kind::kCreate);
    old.Send(LeaveRoom{false}, now_);  // the room closes
    Peer fresh = Player(true);
    Peer vf = Connect();
    vf.Send(fresh.JoinWith(op_kind::kCreate), now_);
    vf.Drain();
    ASSERT_TRUE(vf.Last<VoiceJoined>());
    for (uint8_t op : {op_kind::kJoin, op_kind::kJoinRandom}) {
        Peer vo = Connect();
        stale.op = op;
        vo.Send(stale, now_);
        vo.Drain();
        EXPECT_FALSE(vo.Last<VoiceJoined>()) << "op " << int(op);
    }
}

TEST_F(RelayVoiceTest, ASlowReceiverLosesOldAudioOnlyAndStays) {
    RelaySettings settings;
    settings.voiceFrameRate = 1000;
    settings.messageRate = settings.messageBurst = 1000;
    settings.voiceQueueBytes = 2000;
    Reset(settings);
    Peer ga = Player(true), gb = Player(false);
    Peer va = Connect(), vb = Connect();
    va.Send(ga.JoinWith(op_kind::kCreate), now_);
    vb.Send(gb.JoinWith(op_kind::kJoin), now_);
    vb.Drain();
    vb.Clear();
    std::vector<uint8_t> frame(100, 0x55);
    for (int seq = 0; seq < 500; ++seq) {
        now_ += 0.001;
        va.Send(protocol::VoiceSend{static_cast<uint16_t>(seq), Bytes(frame)}, now_);
        if (seq == 250) {
            Peer gc = Player(false);
            Peer vc = Connect();
            vc.Send(gc.JoinWith(op_kind::kJoin), now_);  // a control frame among the audio
        }
    }
    EXPECT_LE(core_->queue(vb.id)->bytes(), settings.voiceQueueBytes + 64);
    vb.Drain();
    auto audio = vb.All<VoiceData>();
    ASSERT_FALSE(audio.empty());
    EXPECT_LT(audio.size(), 30u);
    EXPECT_EQ(audio.back()->seq, 499) << "the newest audio is kept";
    EXPECT_TRUE(vb.Last<protocol::VoiceMember>()) << "never a control frame";
    EXPECT_FALSE(vb.Last<Bye>());
    EXPECT_GT(core_->queue(vb.id)->dropped() + core_->stats().voiceDropped, 400u);
}

TEST_F(RelayVoiceTest, AudioPastTheFrameRateIsDroppedAndAVoiceOnlyRelayServesNoGame) {
    Peer ga = Player(true), gb = Player(false);
    Peer va = Connect(), vb = Connect();
    va.Send(ga.JoinWith(op_kind::kCreate), now_);
    vb.Send(gb.JoinWith(op_kind::kJoin), now_);
    vb.Drain();
    vb.Clear();
    const uint8_t opus[] = {1};
    for (int i = 0; i < 200; ++i)
        va.Send(protocol::VoiceSend{static_cast<uint16_t>(i), Bytes(opus)}, now_);
    vb.Drain();
    EXPECT_LE(vb.All<VoiceData>().size(), size_t(RelaySettings{}.voiceFrameRate));
    EXPECT_GT(vb.All<VoiceData>().size(), 0u);

    // A game request on the voice connection changes nothing.
    vb.Send(CreateRoom{"Sneak", 5, true, true, 0, {}, {}, {}}, now_);
    vb.Drain();
    EXPECT_FALSE(vb.Last<JoinedRoom>());

    RelaySettings voiceOnly;
    voiceOnly.voiceOnly = 1;
    Directory directory(10, 1);
    RelayCore relay(voiceOnly, directory, 0);
    Peer g = Connect(relay);
    g.Send(CreateRoom{"Game", 5, true, true, 0, {}, {}, {}}, now_);
    g.Drain();
    EXPECT_FALSE(g.Last<JoinedRoom>());
    ASSERT_TRUE(g.Last<Bye>());
    EXPECT_EQ(g.Last<Bye>()->code, close_code::kPolicy);
}

// A receiver's queue with room for ten audio frames, and the frames to fill it.
class VoiceSendQueue : public ::testing::Test {
  protected:
    std::shared_ptr<const Message> frame(int seq) const {
        return Message::Of(VoiceData{7, static_cast<uint16_t>(seq), Bytes(payload)});
    }

    std::vector<uint8_t> payload = std::vector<uint8_t>(60, 0x33);
    const size_t budget = 10 * frame(0)->wireSize();
    SendQueue q{1 << 20};
    std::vector<iovec> iov;
};

// A voice member that keeps up takes ~200 frames a second for as long as it stays: what the
// queue keeps for the frames it has written must go with them, by whichever way they left.
TEST_F(VoiceSendQueue, WrittenAudioLeavesNothingBehindAndALaterBacklogStillKeepsTheNewest) {
    int seq = 0;
    for (int turn = 0; turn < 20000; ++turn) {
        for (int k = 0; k < 3; ++k)
            ASSERT_TRUE(q.PushDroppable(frame(seq++), budget));
        switch (turn % 3) {
            case 0:  // one write, cut in the middle of a frame
                iov.clear();
                q.Consume(q.Gather(iov, 64, 1 << 20) / 2 + 1);
                iov.clear();
                q.Consume(q.Gather(iov, 64, 1 << 20));
                break;
            case 1:
                while (q.PopFrame()) {
                }
                break;
            case 2:  // a write still under way when new audio pushes past the budget
                iov.clear();
                q.Consume(5);
                for (int k = 0; k < 12; ++k)
                    q.PushDroppable(frame(seq++), budget);
                iov.clear();
                q.Consume(q.Gather(iov, 64, 1 << 20));
                break;
        }
        ASSERT_TRUE(q.empty());
        ASSERT_EQ(q.audioFrames(), 0u) << "records of written frames were kept, turn " << turn;
    }

    uint64_t droppedBefore = q.dropped();
    for (int k = 0; k < 50; ++k)
        ASSERT_TRUE(q.PushDroppable(frame(seq++), budget));
    EXPECT_EQ(q.audioFrames(), 10u);
    EXPECT_EQ(q.dropped() - droppedBefore, 40u);
    std::vector<uint16_t> left;
    while (auto m = q.PopFrame()) {
        AnyFrame f;
        ASSERT_EQ(Decode(m->frame(), Direction::ToClient, f), DecodeError::None);
        left.push_back(std::get<VoiceData>(f).seq);
    }
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front(), static_cast<uint16_t>(seq - 10));
    EXPECT_EQ(left.back(), static_cast<uint16_t>(seq - 1));
}

// Audio between game frames, stream values that replace each other and a slow receiver's
// drop: however the frames leave, the drop order keeps no record of a frame that is gone,
// and the audio budget still holds afterwards.
TEST_F(VoiceSendQueue, AudioAmongOtherFramesLeavesNothingBehind) {
    uint32_t state = 12345;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    int seq = 0;
    for (int turn = 0; turn < 5000; ++turn) {
        for (uint32_t k = 0, n = 1 + next(6); k < n; ++k) {
            switch (next(4)) {
                case 0:
                    ASSERT_TRUE(q.Push(frame(seq++)));
                    break;
                case 1:
                    ASSERT_TRUE(q.Push(frame(seq++), 1 + next(2)));
                    break;  // a stream value
                default:
                    q.PushDroppable(frame(seq++), budget);
                    break;
            }
        }
        switch (next(4)) {
            case 0:  // a write cut in the middle of a frame, then the rest
                iov.clear();
                q.Consume(q.Gather(iov, 64, 1 << 20) / 2 + 1);
                break;
            case 1:
                q.PopFrame();
                break;
            case 2:  // the receiver fell behind: what has not started to go out is dropped
                iov.clear();
                q.Consume(3);
                q.DropUnsent();
                break;
            default:
                break;
        }
        if (turn % 7 == 6) {
            iov.clear();
            q.Consume(q.Gather(iov, 1 << 20, 1 << 30));
            ASSERT_TRUE(q.empty());
            ASSERT_EQ(q.audioFrames(), 0u)
                << "records of frames that left were kept, turn " << turn;
        }
    }
    for (int k = 0; k < 50; ++k)
        ASSERT_TRUE(q.PushDroppable(frame(seq++), budget));
    EXPECT_EQ(q.audioFrames(), 10u);
}

// A receiver's queue against a plain model of what it must still write: messages in order,
// a stream value replaced by a newer one unless it has started to go out, bytes leaving by
// partial writes or whole frames. Bursts take the queue past the entries it holds inside, past
// the ring size it keeps and back, and its ring around its end, many times over.
TEST(SendQueueModel, WritesWhatWasQueuedInOrderThroughGrowthAndWrap) {
    struct Queued {
        MessagePtr message;
        uint32_t key;
    };
    std::deque<Queued> model;
    size_t written = 0;  // of the model's front
    SendQueue q{1 << 30};
    std::vector<iovec> iov;
    uint32_t state = 777;
    auto next = [&](uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % n;
    };
    auto expected = [&] {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < model.size(); ++i) {
            auto w = model[i].message->wire();
            out.insert(out.end(), w.begin() + (i == 0 ? written : 0), w.end());
        }
        return out;
    };
    auto queued = [&] {
        iov.clear();
        q.Gather(iov, 1 << 20, 1 << 30);
        std::vector<uint8_t> out;
        for (auto& v : iov)
            out.insert(out.end(), static_cast<uint8_t*>(v.iov_base),
                       static_cast<uint8_t*>(v.iov_base) + v.iov_len);
        return out;
    };
    uint32_t id = 0;
    for (int step = 0; step < 20000; ++step) {
        uint32_t burst = step % 2000 == 1000 ? 300 : step % 500 < 10 ? 40 : 1 + next(4);
        for (uint32_t k = 0; k < burst; ++k) {
            uint32_t key = next(3) == 0 ? 1 + next(3) : 0;
            auto m = Message::Of(RpcCall{1, 1001, "m" + std::to_string(id++), {}});
            ASSERT_TRUE(q.Push(m, key));
            if (key != 0) {
                for (size_t i = model.size(); i-- > 0;) {
                    if (model[i].key != key) continue;
                    if (i > 0 || written == 0) model.erase(model.begin() + i);
                    break;
                }
            }
            model.push_back({m, key});
        }
        switch (next(5)) {
            case 0:
            case 1: {  // a write that stops anywhere
                size_t total = expected().size();
                size_t n = total == 0 ? 0 : next(static_cast<uint32_t>(total) + 1);
                q.Consume(n);
                while (n > 0) {
                    size_t left = model.front().message->wireSize() - written;
                    if (n < left) {
                        written += n;
                        break;
                    }
                    n -= left;
                    model.pop_front();
                    written = 0;
                }
                break;
            }
            case 2:  // a link that moves whole frames
                if (!model.empty()) {
                    ASSERT_EQ(q.PopFrame(), model.front().message) << "step " << step;
                    model.pop_front();
                    written = 0;
                }
                break;
            default:
                break;
        }
        if (step % 2000 == 1500) {  // caught up: a large ring goes, the next ones start inside
            q.Consume(expected().size());
            model.clear();
            written = 0;
        }
        ASSERT_EQ(q.bytes(), expected().size()) << "step " << step;
        if (step % 10 == 0) {
            ASSERT_EQ(queued(), expected()) << "step " << step;
        }
    }
}

TEST(RelayVoiceShards, AVoiceJoinMovesToTheShardItsRoomHashesTo) {
    Directory directory(100, 4);
    RelaySettings settings = RelaySettings{}.Resolved();  // one secret for every shard
    std::vector<std::unique_ptr<RelayCore>> cores;
    for (int i = 0; i < 4; ++i)
        cores.push_back(std::make_unique<RelayCore>(settings, directory, i));
    auto hello = Encode(Hello{kProtocolVersion, "pendrix", "1.0", "n"});
    RelayCore& game = *cores[0];
    SessionId g = game.Open(0, "t");
    game.Receive(g, hello, 0);
    game.Receive(g, Encode(CreateRoom{"r", 5, true, true, 0, {}, {}, {}}), 0);
    VoiceTicket pass;
    std::vector<MessagePtr> keep;
    while (auto m = game.queue(g)->PopFrame()) {
        AnyFrame f;
        Decode(m->frame(), Direction::ToClient, f);
        if (auto* t = std::get_if<VoiceTicket>(&f)) {
            keep.push_back(m);
            pass = *t;
        }
    }
    ASSERT_FALSE(pass.mac.empty());
    auto join = Encode(VoiceJoin{op_kind::kCreate, pass.room, pass.room_epoch, pass.actor,
                                 pass.expires, pass.mac});
    // From whichever shard the connection landed on, the room ends up on one shard.
    int home = -1;
    for (int from = 0; from < 4; ++from) {
        RelayCore& core = *cores[from];
        SessionId v = core.Open(0, "t");
        core.Receive(v, hello, 0);
        core.Receive(v, join, 0);
        auto moves = core.TakeMigrations();
        int at = from;
        if (!moves.empty()) {
            at = moves[0].shard;
            cores[at]->Adopt(std::move(moves[0].session), moves[0].join, 0);
        }
        if (home < 0) home = at;
        EXPECT_EQ(at, home) << "from shard " << from;
        core.Lost(v, "done", 0);
        cores[at]->Lost(v, "done", 0);
    }
    EXPECT_GE(home, 0);
}

}  // namespace
}  // namespace pendrix::relay
