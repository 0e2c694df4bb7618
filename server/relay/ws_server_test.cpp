// The relay on real loopback sockets against peers that misuse them: an honest pair of game
// links keeps talking through every attack, and the attacker alone is closed. Every attack runs
// on plain connections and again over TLS, with certificates the test makes with openssl.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/voice_client.h"
#include "platform/relay/ws_link.h"
#include "protocol/codes.h"
#include "protocol/frames.h"
#include "protocol/websocket.h"
#include "server/relay/testing/ws_peers.h"
#include "server/relay/ws_server.h"
#include "test_certificates.h"

namespace pendrix::relay {
namespace {

using namespace protocol;

// Each attack on plain connections and over TLS.
class RelaySockets : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Transport, RelaySockets, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// Peers that send the upgrade request, sometimes with frames behind it, and reset the
// connection before the reply can be written: the reply's write fails while the request is
// being handled, and the relay goes on without that connection.
TEST_P(RelaySockets, AResetBeforeTheUpgradeReplyCostsOnlyThatConnection) {
    Server server(OneShard(), GetParam());
    Pair pair(server);
    auto hello = BuildWsFrame(WsOpcode::Binary,
                              Encode(Hello{kProtocolVersion, "pendrix", "1.0", "gone"}), 9u);
    for (int i = 0; i < 40; ++i) {
        int fd = Connect(server.port());
        ASSERT_GE(fd, 0);
        SSL_CTX* ctx = nullptr;
        SSL* ssl = nullptr;
        if (server.tls()) {
            ctx = SSL_CTX_new(TLS_client_method());
            ssl = SSL_new(ctx);
            SSL_set_fd(ssl, fd);
            ASSERT_EQ(SSL_connect(ssl), 1);
        }
        std::string key;
        std::string request = BuildWsUpgradeRequest("127.0.0.1", "/", &key);
        if (i % 2) request.append(hello.begin(), hello.end());
        if (ssl)
            SSL_write(ssl, request.data(), static_cast<int>(request.size()));
        else
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        if (ssl) SSL_free(ssl);
        if (ctx) SSL_CTX_free(ctx);
        if (i % 10 == 9) {
            ASSERT_TRUE(pair.Talk());
        }
    }
    EXPECT_TRUE(pair.Talk());
    Honest late(server.address(), "Late");
    EXPECT_TRUE(Pump({&late}, [&] { return late.client->connected(); }));
}

TEST_P(RelaySockets, NeitherAStalledSenderNorAPeerThatNeverReadsHoldsTheLoop) {
    Server server(OneShard(), GetParam());
    Pair pair(server);
    ASSERT_TRUE(pair.Talk());

    // Peers whose data exactly fills a fresh read buffer, then stop in mid-message.
    std::vector<std::unique_ptr<Hostile>> stalled;
    for (int i = 0; i < 8; ++i) {
        stalled.push_back(std::make_unique<Hostile>(server));
        ASSERT_TRUE(stalled.back()->ok());
        stalled.back()->SendUnfinished(100000, 8192);
    }
    EXPECT_TRUE(pair.Talk());

    // A member that never reads, while pictures go round its room.
    Hostile deaf(server, 4096);
    ASSERT_TRUE(deaf.ok());
    deaf.Hello("deaf");
    deaf.Send(JoinRoom{"r"});
    ASSERT_TRUE(
        Pump({&pair.a, &pair.b}, [&] { return pair.a.client->room()->players.size() == 3; }));
    std::string picture(200000, 'p');
    for (int i = 0; i < 50; ++i)
        pair.a.client->Rpc(1, 1, "RPCUpdateDrawing", {picture});
    EXPECT_TRUE(Pump({&pair.a, &pair.b}, [&] { return pair.b.Calls("RPCUpdateDrawing") == 50; }));
    EXPECT_TRUE(pair.Talk());
}

// The loop reads most messages into one buffer it shares among its connections; a message that
// arrives in pieces must keep its own bytes while the other connections' messages come and go.
// Each one follows a whole message in the same write, so a read takes frames from the front of a
// buffer that still holds the start of the next, which must stay in place as the rest arrives.
TEST_P(RelaySockets, MessagesInPiecesFromManyPeersAtOnceArriveWhole) {
    Server server(OneShard(), GetParam());
    Pair pair(server);
    constexpr int kPeers = 3;  // the room holds five
    std::vector<std::unique_ptr<Hostile>> peers;
    std::vector<std::vector<uint8_t>> streams;
    std::vector<size_t> firsts;  // where each stream's second message starts
    for (int i = 0; i < kPeers; ++i) {
        peers.push_back(std::make_unique<Hostile>(server));
        ASSERT_TRUE(peers.back()->ok());
        peers.back()->Hello("piece" + std::to_string(i));
        peers.back()->Send(JoinRoom{"r"});
        auto mask = 0x0F1E2D3Cu + static_cast<uint32_t>(i);
        auto stream = BuildWsFrame(WsOpcode::Binary,
                                   Encode(Rpc{1, 1, "RPCBefore", EncodePayload({Value(i)})}), mask);
        firsts.push_back(stream.size());
        std::string text(20000 + 3000 * static_cast<size_t>(i), static_cast<char>('a' + i));
        auto big = BuildWsFrame(WsOpcode::Binary,
                                Encode(Rpc{1, 1, "RPCPiece", EncodePayload({Value(text)})}), mask);
        stream.insert(stream.end(), big.begin(), big.end());
        streams.push_back(std::move(stream));
    }
    ASSERT_TRUE(Pump({&pair.a, &pair.b},
                     [&] { return pair.a.client->room()->players.size() == 2 + kPeers; }));
    // Cut behind the whole message and inside the next one's header, past a first read buffer,
    // and at the end; each round of pieces goes out from every peer before the next round starts.
    for (int round = 0; round < 3; ++round) {
        for (size_t p = 0; p < streams.size(); ++p) {
            const auto& s = streams[p];
            size_t cuts[] = {0, firsts[p] + 1, 9000, s.size()};
            peers[p]->SendAll(s.data() + cuts[round], cuts[round + 1] - cuts[round]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(Pump({&pair.a, &pair.b}, [&] { return pair.b.Calls("RPCPiece") == kPeers; }));
    std::set<char> seen;
    size_t before = 0;
    for (auto& e : pair.b.events) {
        auto* r = std::get_if<event::Rpc>(&e);
        if (!r) continue;
        if (r->method == "RPCBefore") ++before;
        if (r->method != "RPCPiece") continue;
        const auto& text = std::get<std::string>(r->args.at(0));
        ASSERT_FALSE(text.empty());
        size_t i = static_cast<size_t>(text[0] - 'a');
        EXPECT_EQ(text, std::string(20000 + 3000 * i, text[0]));
        seen.insert(text[0]);
    }
    EXPECT_EQ(seen.size(), size_t{kPeers});
    EXPECT_EQ(before, size_t{kPeers});
    EXPECT_TRUE(pair.Talk());
}

// A client that sends its first frames behind the upgrade request, without waiting for the
// reply: they are read from behind the request, in the same buffer.
TEST_P(RelaySockets, FramesInTheUpgradeRequestsWriteAreRead) {
    Server server(OneShard(), GetParam());
    Pair pair(server);
    std::vector<uint8_t> frames;
    for (auto& f : {BuildWsFrame(WsOpcode::Binary,
                                 Encode(Hello{kProtocolVersion, "pendrix", "1.0", "eager"}), 7u),
                    BuildWsFrame(WsOpcode::Binary, Encode(JoinRoom{"r"}), 8u)})
        frames.insert(frames.end(), f.begin(), f.end());
    Hostile eager(server, 0, frames);
    ASSERT_TRUE(eager.ok());
    ASSERT_TRUE(
        Pump({&pair.a, &pair.b}, [&] { return pair.a.client->room()->players.size() == 3; }));
    EXPECT_TRUE(pair.Talk());
}

// The loop keeps the buffers that pictures grew and hands them to the next pictures: each one
// here arrives in two pieces, so what the first piece brought must move into whichever buffer
// the second lands in, larger or smaller than the last one's.
TEST_P(RelaySockets, PicturesInPiecesArriveWholeInTheBuffersEarlierOnesGrew) {
    Server server(OneShard(), GetParam());
    Pair pair(server);
    std::vector<std::unique_ptr<Hostile>> peers;
    for (int i = 0; i < 2; ++i) {
        peers.push_back(std::make_unique<Hostile>(server));
        ASSERT_TRUE(peers.back()->ok());
        peers.back()->Hello("artist" + std::to_string(i));
        peers.back()->Send(JoinRoom{"r"});
    }
    ASSERT_TRUE(
        Pump({&pair.a, &pair.b}, [&] { return pair.a.client->room()->players.size() == 4; }));
    // Rounds of two pictures, one from each peer, their pieces interleaved: each needs a
    // buffer of its own while both are unfinished.
    const size_t sizes[] = {100000, 300000, 90000, 200000, 250000, 70000};
    std::vector<std::vector<uint8_t>> frames;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        std::string text(sizes[k], static_cast<char>('a' + k));
        frames.push_back(BuildWsFrame(WsOpcode::Binary,
                                      Encode(Rpc{1, 1, "RPCPicture", EncodePayload({Value(text)})}),
                                      0x01020304u * static_cast<uint32_t>(k + 1)));
    }
    for (size_t k = 0; k < std::size(sizes); k += 2) {
        for (size_t j = k; j < k + 2; ++j)
            peers[j - k]->SendAll(frames[j].data(), 5000 + 1000 * j);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (size_t j = k; j < k + 2; ++j) {
            size_t cut = 5000 + 1000 * j;
            peers[j - k]->SendAll(frames[j].data() + cut, frames[j].size() - cut);
        }
        ASSERT_TRUE(Pump({&pair.a, &pair.b}, [&] { return pair.b.Calls("RPCPicture") == k + 2; }));
    }
    std::vector<std::string> got;
    for (auto& e : pair.b.events)
        if (auto* r = std::get_if<event::Rpc>(&e); r && r->method == "RPCPicture")
            got.push_back(std::get<std::string>(r->args.at(0)));
    ASSERT_EQ(got.size(), std::size(sizes));
    std::sort(got.begin(), got.end());
    for (size_t k = 0; k < std::size(sizes); ++k)
        EXPECT_EQ(got[k], std::string(sizes[k], static_cast<char>('a' + k))) << "picture " << k;
    EXPECT_TRUE(pair.Talk());
}

TEST_P(RelaySockets, PingsCountAsFramesAndAPingBeforeACloseIsHarmless) {
    Server server(OneShard(), GetParam());
    Pair pair(server);

    // A ping and a close in one write, again and again.
    auto ping = BuildWsFrame(WsOpcode::Ping, Bytes(), 0x11223344u);
    auto close = BuildWsFrame(WsOpcode::Close, WsClosePayload(close_code::kNormal, ""), 0x1u);
    std::vector<uint8_t> both = ping;
    both.insert(both.end(), close.begin(), close.end());
    for (int i = 0; i < 30; ++i) {
        Hostile h(server);
        ASSERT_TRUE(h.ok());
        h.Hello("brief");
        h.SendAll(both.data(), both.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 * 5));
    }
    EXPECT_TRUE(pair.Talk());

    // A peer that pings and never reads is closed at the message rate, not fed pongs.
    Hostile flood(server, 4096);
    ASSERT_TRUE(flood.ok());
    flood.Hello("flood");
    auto big = BuildWsFrame(WsOpcode::Ping, Bytes(std::vector<uint8_t>(125, 1)), 0x5u);
    std::vector<uint8_t> many;
    for (int i = 0; i < 5000; ++i)
        many.insert(many.end(), big.begin(), big.end());
    flood.SendAll(many.data(), many.size());
    auto [code, reason] = flood.ReadUntilClosed();
    EXPECT_EQ(code, close_code::kRateLimit) << reason;
    EXPECT_TRUE(pair.Talk());
}

TEST_P(RelaySockets, UnfinishedMessagesPayAsTheyArriveAndAreBoundedTogether) {
    struct Case {
        const char* what;
        std::function<void(RelaySettings&)> set;
        std::vector<size_t> sends;  // bytes of an unfinished 5 MB message, one peer each
        size_t closed;              // which peer is closed
        uint16_t code;
    };
    const Case cases[] = {
        {"the byte rate",
         [](RelaySettings& s) {
             s.byteBurst = 1 << 20;
             s.byteRate = 10000;
         },
         {1500 << 10},
         0,
         close_code::kRateLimit},
        {"the bound of all unfinished messages",
         [](RelaySettings& s) { s.maxPartialBytes = 1 << 20; },
         {300 << 10, 2 << 20},
         1,
         close_code::kTooBig},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        RelaySettings settings = OneShard();
        k.set(settings);
        Server server(settings, GetParam());
        Pair pair(server);
        std::vector<std::unique_ptr<Hostile>> peers;
        for (size_t n : k.sends) {
            peers.push_back(std::make_unique<Hostile>(server));
            ASSERT_TRUE(peers.back()->ok());
            peers.back()->Hello("upload");
            peers.back()->SendUnfinished(5 << 20, n);
            ASSERT_TRUE(pair.Talk());
        }
        auto [code, reason] = peers[k.closed]->ReadUntilClosed();
        EXPECT_EQ(code, k.code) << reason;
        EXPECT_TRUE(pair.Talk());
    }
}

// Stopping while joins move connections between shards: a connection that reaches a shard
// after that shard began to stop is closed like the others, and no loop outlives Stop.
TEST(RelayStop, StopReturnsWhileJoinsMoveConnectionsBetweenShards) {
    RelaySettings settings;
    settings.shards = 4;
    settings.messageRate = settings.messageBurst = 100000;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Server server(settings);
        std::vector<std::unique_ptr<Hostile>> peers;
        for (int i = 0; i < 24; ++i) {
            peers.push_back(std::make_unique<Hostile>(server));
            ASSERT_TRUE(peers.back()->ok());
            peers.back()->Hello("p" + std::to_string(i));
        }
        // Four rooms, one on each shard; the others join them in turn and leave, one request
        // behind the other: every join moves the joiner to that room's shard.
        for (int i = 0; i < 4; ++i)
            peers[i]->Send(CreateRoom{"h" + std::to_string(i), 16, true, true, 0, {}, {}, {}});
        ASSERT_TRUE(peers[0]->SendAll("", 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (size_t i = 4; i < peers.size(); ++i) {
            std::vector<uint8_t> burst;
            for (int k = 0; k < 100; ++k)
                for (const auto& m : {Encode(JoinRoom{"h" + std::to_string((i + k) % 4)}),
                                      Encode(LeaveRoom{false})}) {
                    auto frame = BuildWsFrame(WsOpcode::Binary, m, 0x01020304u);
                    burst.insert(burst.end(), frame.begin(), frame.end());
                }
            peers[i]->SendAll(burst.data(), burst.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
        auto stopped = std::async(std::launch::async, [&] { server.Stop(); });
        ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
}

// One machine floods the relay with connections, each creating a visible room that nobody
// joins, before a player of another machine creates a room: the flood gets only what one address
// may hold, a newcomer's list holds the other player's room, and random joins land there about
// as often as in all of the flood's rooms together.
TEST(RelayLobby, OneAddressCannotCrowdTheLobbyOrQuickPlay) {
    RelaySettings settings;
    settings.shards = 2;
    Server server(settings);
    std::vector<std::unique_ptr<Hostile>> flood;
    for (int i = 0; i < 1100; ++i) {
        flood.push_back(std::make_unique<Hostile>(server, 0, std::vector<uint8_t>{}, "127.0.0.2"));
        flood.back()->Hello("flood");
        flood.back()->Send(CreateRoom{"flood" + std::to_string(i), 5, true, true, 0, {}, {}, {}});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Hostile host(server, 0, {}, "127.0.0.3");
    ASSERT_TRUE(host.ok());
    host.Hello("host");
    host.Send(CreateRoom{"Honest", 5, true, true, 0, {}, {}, {}});
    ASSERT_TRUE(
        host.ReadUntil([](const AnyFrame& f) { return std::holds_alternative<JoinedRoom>(f); }));

    Hostile newcomer(server, 0, {}, "127.0.0.4");
    newcomer.Hello("newcomer");
    newcomer.Send(JoinLobby{});
    size_t floodRooms = 0;
    bool honest = false;
    ASSERT_TRUE(newcomer.ReadUntil([&](const AnyFrame& f) {
        auto* list = std::get_if<RoomList>(&f);
        if (!list || !list->full) return false;
        for (const auto& r : list->rooms) {
            if (r.name == "Honest") honest = true;
            if (r.name.substr(0, 5) == "flood") ++floodRooms;
        }
        return true;
    }));
    EXPECT_TRUE(honest) << "the newcomer's list lacks the room of the other machine";
    EXPECT_LE(floodRooms, settings.maxRoomsPerAddress);
    EXPECT_TRUE(server.Logged("too many connections from one address"));

    int intoHonest = 0;
    for (int i = 0; i < 20; ++i) {
        Hostile joiner(server, 0, {}, "127.0.0.5");
        joiner.Hello("joiner");
        joiner.Send(JoinRandom{});
        std::string room;
        ASSERT_TRUE(joiner.ReadUntil([&](const AnyFrame& f) {
            auto* joined = std::get_if<JoinedRoom>(&f);
            if (joined) room = std::string(joined->name);
            return joined != nullptr;
        }));
        intoHonest += room == "Honest";
        joiner.Send(LeaveRoom{false});
        ASSERT_TRUE(joiner.ReadUntil(
            [](const AnyFrame& f) { return std::holds_alternative<LeftRoom>(f); }));
    }
    std::printf("random joins into the other machine's room: %d of 20 (flood: %zu rooms listed)\n",
                intoHonest, floodRooms);
    EXPECT_GE(intoHonest, 3);
}

TEST(RelayTls, PicturesGoRoundOverTlsAcrossShardsAndAPlainPeerIsRefused) {
    RelaySettings settings;
    settings.shards = 4;  // the second player's connection moves to the room's shard
    Server server(settings, true);
    Pair pair(server);
    ASSERT_TRUE(pair.Talk());
    // Pictures span many TLS records; calls both ways between them.
    std::string picture(200000, 'p');
    for (int i = 0; i < 20; ++i) {
        picture[static_cast<size_t>(i)] = 'q';
        pair.a.client->Rpc(1, 1, "RPCUpdateDrawing", {picture});
        pair.b.client->Rpc(1, 1, "RPCBetween", {int32_t(i)});
    }
    EXPECT_TRUE(Pump({&pair.a, &pair.b}, [&] {
        return pair.b.Calls("RPCUpdateDrawing") == 20 && pair.a.Calls("RPCBetween") == 20;
    }));
    for (auto& e : pair.b.events) {
        auto* r = std::get_if<event::Rpc>(&e);
        if (r && r->method == "RPCUpdateDrawing") {
            ASSERT_EQ(std::get<std::string>(r->args.at(0)).size(), picture.size());
        }
    }

    // Clear text to a TLS relay is refused, with a line in its log; the pair talks on.
    Honest plain("ws://127.0.0.1:" + std::to_string(server.port()), "Plain");
    EXPECT_TRUE(Pump({&plain}, [&] { return !plain.Disconnected().empty(); }));
    EXPECT_FALSE(plain.client->connected());
    EXPECT_TRUE(Pump({}, [&] { return server.Logged("TLS handshake failed"); }));
    EXPECT_TRUE(pair.Talk());
}

TEST(RelayTls, ARelayWithCertificateFilesItCannotUseDoesNotStart) {
    const auto& certs = Certificates::Get();
    ASSERT_TRUE(certs.ok);
    struct Case {
        std::string cert, key;
        const char* error;
    };
    const Case cases[] = {
        {certs.File("missing.pem"), certs.File("server.key"), ": No such file or directory"},
        {certs.File("ip.ext"), certs.File("server.key"), ": no start line"},
        {certs.File("server.pem"), certs.File("self.key"), "key values mismatch"},
        {certs.File("server.pem"), "", "TLS needs both --tls-cert and --tls-key"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cert + " " + k.key);
        RelaySettings settings = OneShard();
        settings.listen = "127.0.0.1:0";
        settings.tlsCert = k.cert;
        settings.tlsKey = k.key;
        WsServer server(settings, nullptr);
        std::string error;
        EXPECT_FALSE(server.Start(&error));
        EXPECT_NE(error.find(k.error), std::string::npos) << error;
    }
}

// Voice rooms are served on the same port: their connections are wss:// too.
TEST(RelayTls, VoiceFramesGoRoundOverTls) {
    Server server(OneShard(), true);
    Pair pair(server);
    ASSERT_TRUE(Pump({&pair.a, &pair.b},
                     [&] { return pair.a.client->voicePass() && pair.b.client->voicePass(); }));
    struct Speaker {
        std::unique_ptr<VoiceClient> client;
        std::vector<VoiceEvent> events;
    };
    Speaker ann, bob;
    for (Speaker* s : {&ann, &bob}) {
        ClientSettings settings;
        settings.address = server.address();
        s->client = std::make_unique<VoiceClient>(
            std::make_unique<WsLink>(Certificates::Get().File("ca.pem")), settings);
        s->client->Connect(Now());
    }
    auto pump = [&](const std::function<bool()>& done) {
        for (double end = Now() + 10; Now() < end;) {
            for (Speaker* s : {&ann, &bob})
                s->client->Update(Now(), s->events);
            for (Honest* h : {&pair.a, &pair.b})
                h->client->Update(Now(), h->events);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    ASSERT_TRUE(pump([&] { return ann.client->connected() && bob.client->connected(); }));
    ASSERT_TRUE(ann.client->Join(op_kind::kCreate, *pair.a.client->voicePass()));
    ASSERT_TRUE(pump([&] { return ann.client->inRoom(); }));
    ASSERT_TRUE(bob.client->Join(op_kind::kJoin, *pair.b.client->voicePass()));
    ASSERT_TRUE(pump([&] { return bob.client->inRoom(); }));
    const uint8_t opus[] = {0xfc, 0xff, 0xfe, 0x01, 0x02, 0x03};
    for (uint16_t seq = 1; seq <= 5; ++seq)
        ASSERT_TRUE(ann.client->SendAudio(seq, opus, sizeof opus));
    size_t heard = 0;
    EXPECT_TRUE(pump([&] {
        heard = 0;
        for (auto& e : bob.events)
            heard += std::holds_alternative<voice_event::Audio>(e);
        return heard == 5;
    })) << heard;
}

TEST(RelayTls, TheClientRefusesACertificateItCannotTrustAndNeverFallsBackToClearText) {
    const auto& certs = Certificates::Get();
    ASSERT_TRUE(certs.ok);
    struct Case {
        const char* cert;
        const char* key;
        std::string caFile;
        const char* reason;
    };
    const Case cases[] = {
        {"self", "self", certs.File("ca.pem"), "self-signed certificate"},
        {"other", "server", certs.File("ca.pem"), "IP address mismatch"},
        {"expired", "server", certs.File("ca.pem"), "certificate has expired"},
        {"server", "server", "", "unable to get local issuer certificate"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cert + std::string(k.caFile.empty() ? " without --ca-file" : ""));
        Server server(OneShard(), true, k.cert, k.key);
        Honest client(server.address(), "Wary", k.caFile);
        ASSERT_TRUE(Pump({&client}, [&] { return !client.Disconnected().empty(); }));
        std::string why = client.Disconnected();
        EXPECT_NE(why.find("certificate not trusted: "), std::string::npos) << why;
        EXPECT_NE(why.find(k.reason), std::string::npos) << why;
        EXPECT_NE(why.find(server.address()), std::string::npos) << why;
        EXPECT_FALSE(client.client->connected());
    }
    // A wss:// address to a relay that speaks clear text fails too.
    Server plain(OneShard());
    Honest client("wss://127.0.0.1:" + std::to_string(plain.port()), "Wary");
    ASSERT_TRUE(Pump({&client}, [&] { return !client.Disconnected().empty(); }));
    EXPECT_NE(client.Disconnected().find("TLS handshake with 127.0.0.1:"), std::string::npos)
        << client.Disconnected();
    EXPECT_FALSE(client.client->connected());
}

TEST(RelayTls, AStalledHandshakeIsDroppedAtItsDeadlineWhileAnHonestPairTalks) {
    RelaySettings settings = OneShard();
    settings.handshakeTimeout = 1;
    Server server(settings, true);
    Pair pair(server);
    // One says nothing, one stops in the middle of its TLS hello, one finishes TLS but never
    // asks for the upgrade.
    int silent = Connect(server.port());
    int halfHello = Connect(server.port());
    const uint8_t hello[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01, 0x00, 0x01, 0xfc, 0x03, 0x03};
    ASSERT_EQ(::send(halfHello, hello, sizeof hello, MSG_NOSIGNAL), ssize_t(sizeof hello));
    int noUpgrade = Connect(server.port());
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, noUpgrade);
    ASSERT_EQ(SSL_connect(ssl), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(pair.Talk());
    // Each is closed by the relay: a read sees the end.
    for (int fd : {silent, halfHello, noUpgrade}) {
        timeval tv{20, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char c;
        ssize_t n = 1;
        while (n > 0)
            n = fd == noUpgrade ? SSL_read(ssl, &c, 1) : ::read(fd, &c, 1);
        EXPECT_EQ(n, 0) << "the relay did not close a stalled handshake";
    }
    EXPECT_TRUE(server.Logged("closed: no TLS handshake in time"));
    EXPECT_TRUE(server.Logged("closed: no WebSocket upgrade in time"));
    EXPECT_TRUE(pair.Talk());
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    for (int fd : {silent, halfHello, noUpgrade})
        ::close(fd);
}

}  // namespace
}  // namespace pendrix::relay
