// Faults with the real programs: pendrix-bot games against the real relay and web service, with
// a hostile member in the room, and through a link that delays, jitters and stalls.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "api_program.h"
#include "platform/relay/relay_client.h"
#include "platform/relay/ws_link.h"
#include "protocol/frames.h"
#include "protocol/websocket.h"
#include "relay_program.h"
#include "text_files.h"

namespace pendrix::e2e {
namespace {

using namespace relay;

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

struct Result {
    std::string name;
    int score = 0;
};

// A bot run: its result lines, its exit status, its stderr and logs.
struct BotRun {
    BotRun(const std::string& relayAddress, const std::string& api, const std::string& dir,
           std::vector<std::string> extra) {
        logs = dir + "/bot-logs";
        std::vector<std::string> args = {
            "--relay", relayAddress, "--api",  api,  "--games",      "1", "--score", "500",
            "--time",  "40",         "--logs", logs, "--guess-rate", "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        err = dir + "/bot.stderr";
        started = bot.Start(PENDRIX_BOT_PROGRAM, args, err);
    }
    // Waits for `players` result lines while `during` runs every few milliseconds.
    void Finish(size_t players, const std::function<void()>& during = {}) {
        const std::regex pattern("player (\\S+) score (\\d+) lifetime (\\d+)");
        std::atomic<bool> reading{true};
        std::thread reader([&] {
            while (results.size() < players) {
                std::string text = bot.ReadLine(330);
                if (text.empty()) break;
                std::smatch m;
                if (std::regex_match(text, m, pattern)) {
                    std::lock_guard lock(mutex);
                    results.push_back({m[1], std::stoi(m[2])});
                }
            }
            reading = false;
        });
        while (reading) {
            if (during) during();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        reader.join();
        status = bot.Wait(30);
    }
    int best() const {
        int b = 0;
        for (auto& r : results)
            b = std::max(b, r.score);
        return b;
    }
    std::string Log(const std::string& name) const { return ReadFile(logs + "/" + name + ".log"); }

    ChildProcess bot;
    bool started = false;
    std::string logs, err;
    std::mutex mutex;
    std::vector<Result> results;
    int status = -1;
};

// A member of the room that speaks the protocol with the library and breaks every rule of the
// game it can: fake screens on everybody's, a streamed winning score, a flood of guesses and
// forged awards, and silence when it is its turn to choose a word.
class Hostile {
  public:
    Hostile(const std::string& address, std::string room) : room_(std::move(room)) {
        ClientSettings s;
        s.address = address;
        client_ = std::make_unique<RelayClient>(std::make_unique<WsLink>(), s);
        client_->SetNickname("Mallory");
        client_->Connect(Now());
    }
    void Step() {
        double now = Now();
        client_->Update(now, events_);
        events_.clear();
        if (!client_->connected()) return;
        if (!client_->inRoom()) {
            if (!client_->busy() && now >= nextJoin_) {
                client_->JoinRoom(room_);
                nextJoin_ = now + 0.5;
            }
            return;
        }
        int32_t me = client_->localActor();
        if (playerView_ == 0) {
            playerView_ = client_->Instantiate("NetworkPlayer", 0, 0, 0, {});
            for (const char* screen : {"PickAWordPanel", "MessageBox", "InfoBox", "Notification"})
                client_->Instantiate(screen, 0, 0, 0, {});
        }
        if (now >= nextStream_) {
            nextStream_ = now + 0.1;
            client_->StreamWrite(playerView_, {std::string("Mallory"), client_->userId(),
                                               int32_t(5000), me, int32_t(1), false, true});
        }
        if (client_->room()->scene != "Game") return;
        // 80 guesses a second: with its stream, inside the relay's own rate for one connection.
        while (guesses_ < (now - floodStart()) * 80) {
            ++guesses_;
            client_->Rpc(1, 2, "RPCCheckIfWordCorrect",
                         {std::string("guess") + std::to_string(guesses_), me});
        }
        if (now >= nextForgery_) {
            nextForgery_ = now + 1;
            client_->Rpc(1, 0, "RPCAddUserScore", {me, int32_t(1000)});
            client_->Rpc(1, 0, "RPCGameEnded", {});
        }
    }
    bool inRoom() const { return client_->inRoom(); }
    bool inGame() const { return inRoom() && client_->room()->scene == "Game"; }
    int guesses() const { return guesses_; }

  private:
    double floodStart() {
        if (floodStart_ < 0) floodStart_ = Now();
        return floodStart_;
    }
    std::string room_;
    std::unique_ptr<RelayClient> client_;
    std::vector<ClientEvent> events_;
    double nextJoin_ = 0, nextStream_ = 0, nextForgery_ = 0, floodStart_ = -1;
    uint32_t playerView_ = 0;
    int guesses_ = 0;
};

// A member that joins and then reads nothing: its socket fills while the pictures go round.
class Deaf {
  public:
    Deaf(int port, const std::string& room) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        std::string key;
        std::string request = protocol::BuildWsUpgradeRequest("127.0.0.1", "/", &key);
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::read(fd_, &c, 1) == 1)
            head += c;
        for (auto frame : {protocol::Encode(protocol::Hello{protocol::kProtocolVersion, "pendrix",
                                                            "1.0", "Deaf"}),
                           protocol::Encode(protocol::JoinRoom{room})}) {
            auto bytes = protocol::BuildWsFrame(protocol::WsOpcode::Binary, frame, 0x01020304u);
            ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    ~Deaf() { ::close(fd_); }

  private:
    int fd_ = -1;
};

TEST(Faults, AHostileMemberChangesNoHonestState) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    BotRun run(relay.address(), api.BaseUrl(), relay.dir(),
               {"--players", "3", "--wait-for", "4", "--room", "den", "--seed", "21"});
    ASSERT_TRUE(run.started);
    Hostile mallory(relay.address(), "den");
    std::unique_ptr<Deaf> deaf;
    run.Finish(3, [&] {
        mallory.Step();
        if (!deaf && mallory.inGame()) deaf = std::make_unique<Deaf>(relay.port(), "den");
    });
    std::string err = ReadFile(run.err);
    ASSERT_EQ(run.results.size(), 3u) << err;
    EXPECT_EQ(run.status, 0) << err;
    EXPECT_TRUE(mallory.inRoom()) << "the relay had no reason to close it";
    EXPECT_GT(mallory.guesses(), 1000);
    // The game ended because an honest player reached the winning score, not on a claim.
    EXPECT_GE(run.best(), 500);
    std::string all;
    for (const Result& r : run.results) {
        std::string log = run.Log(r.name);
        all += log;
        // No fake screen, no forged end on any honest screen.
        EXPECT_NE(log.find("\"PickAWordPanel\" from actor"), std::string::npos) << r.name;
        EXPECT_NE(log.find("Ignored RPCGameEnded from"), std::string::npos) << r.name;
    }
    // The master client dropped the flood and passed Mallory's turn; it was never closed.
    EXPECT_NE(all.find("Dropping guesses from"), std::string::npos);
    EXPECT_NE(all.find("did not choose a word in time"), std::string::npos);
    std::string relayLog = relay.StderrText();
    EXPECT_EQ(relayLog.find("message rate exceeded"), std::string::npos) << relayLog;
    // The member that read nothing was in the game while the others played it to the end.
    EXPECT_NE(relayLog.find("nickname \"Deaf\""), std::string::npos) << relayLog;
}

// A TCP proxy between the bots and the relay: every chunk waits a delay with jitter, in order,
// and now and then much longer, as a lost segment waits for its retransmission.
class SlowLinkProxy {
  public:
    explicit SlowLinkProxy(int relayPort) : relayPort_(relayPort) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~SlowLinkProxy() {
        stopping_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        ::close(listen_);
        acceptor_.join();
        for (auto& t : pipes_)
            t.join();
    }
    std::string address() const { return "ws://127.0.0.1:" + std::to_string(port_); }
    int stalls() const { return stalls_; }
    // Cuts every connection through the proxy, as a dead network path would.
    void Cut() {
        std::lock_guard lock(fdsMutex_);
        for (int fd : fds_)
            ::shutdown(fd, SHUT_RDWR);
    }

  private:
    void AcceptLoop() {
        while (!stopping_) {
            int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) return;
            int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(relayPort_));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            {
                std::lock_guard lock(fdsMutex_);
                fds_.push_back(client);
                fds_.push_back(server);
            }
            pipes_.emplace_back([this, client, server] { Pipe(client, server); });
        }
    }
    struct Direction {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::pair<double, std::vector<char>>> due;
        bool ended = false;
    };
    void Pipe(int client, int server) {
        Direction up, down;
        std::thread upWriter([&] { Write(up, server); });
        std::thread downWriter([&] { Write(down, client); });
        std::thread downReader([&] { Read(server, down, 2); });
        Read(client, up, 1);
        downReader.join();
        upWriter.join();
        downWriter.join();
        std::lock_guard lock(fdsMutex_);
        std::erase(fds_, client);
        std::erase(fds_, server);
        ::close(client);
        ::close(server);
    }
    void Read(int from, Direction& d, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> jitter(0.01, 0.07);
        std::uniform_real_distribution<double> chance(0, 1);
        double last = 0;
        std::vector<char> chunk(16384);
        while (true) {
            pollfd p{from, POLLIN, 0};
            if (::poll(&p, 1, 200) == 0) {
                if (stopping_) break;
                continue;
            }
            ssize_t n = ::read(from, chunk.data(), chunk.size());
            if (n <= 0) break;
            double at = Now() + jitter(random);
            if (chance(random) < 0.03) {
                at += 0.3;
                ++stalls_;
            }
            last = std::max(last, at);  // TCP keeps the order
            std::lock_guard lock(d.mutex);
            d.due.emplace_back(last, std::vector<char>(chunk.begin(), chunk.begin() + n));
            d.wake.notify_one();
        }
        std::lock_guard lock(d.mutex);
        d.ended = true;
        d.wake.notify_one();
    }
    void Write(Direction& d, int to) {
        std::unique_lock lock(d.mutex);
        while (true) {
            if (d.due.empty()) {
                if (d.ended) break;
                d.wake.wait(lock);
                continue;
            }
            double wait = d.due.front().first - Now();
            if (wait > 0) {
                d.wake.wait_for(lock, std::chrono::duration<double>(wait));
                continue;
            }
            auto bytes = std::move(d.due.front().second);
            d.due.pop_front();
            lock.unlock();
            size_t sent = 0;
            while (sent < bytes.size()) {
                ssize_t w = ::send(to, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (w <= 0) break;
                sent += static_cast<size_t>(w);
            }
            lock.lock();
        }
        ::shutdown(to, SHUT_WR);
    }

    int relayPort_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> stalls_{0};
    std::thread acceptor_;
    std::vector<std::thread> pipes_;
    std::mutex fdsMutex_;
    std::vector<int> fds_;
};

TEST(Faults, BotsPlayAWholeGameThroughADelayedJitteryLink) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    SlowLinkProxy proxy(relay.port());
    BotRun run(proxy.address(), api.BaseUrl(), relay.dir(), {"--players", "3", "--seed", "8"});
    ASSERT_TRUE(run.started);
    run.Finish(3);
    std::string err = ReadFile(run.err);
    ASSERT_EQ(run.results.size(), 3u) << err;
    EXPECT_EQ(run.status, 0) << err;
    EXPECT_GE(run.best(), 500);
    EXPECT_GT(proxy.stalls(), 0);
    for (const Result& r : run.results)
        EXPECT_EQ(run.Log(r.name).find("Reconnecting"), std::string::npos) << r.name;
}

// The master client's process stops for 20 s in the middle of a game: the relay drops it for
// silence, names another master client, and the two other players finish the game.
TEST(Faults, TheOthersPlayOnWhenTheMasterClientStops) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    std::filesystem::create_directories(relay.dir() + "/master");
    BotRun master(relay.address(), api.BaseUrl(), relay.dir() + "/master",
                  {"--players", "1", "--wait-for", "3", "--room", "den", "--seed", "3"});
    ASSERT_TRUE(master.started);
    // The room exists before the others look for it.
    for (double end = Now() + 30; Now() < end;) {
        if (relay.StderrText().find("room \"den\" created") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    BotRun others(relay.address(), api.BaseUrl(), relay.dir(),
                  {"--players", "2", "--wait-for", "3", "--room", "den", "--seed", "4"});
    ASSERT_TRUE(others.started);
    bool stopped = false;
    double resumeAt = 0, nextLook = 0;
    others.Finish(2, [&] {
        // The game has started once a turn's words went round.
        if (!stopped && Now() >= nextLook) {
            nextLook = Now() + 0.5;
            std::error_code ec;
            for (auto& f : std::filesystem::directory_iterator(others.logs, ec))
                if (ReadFile(f.path()).find("Word Added: ") != std::string::npos) {
                    master.bot.Signal(SIGSTOP);
                    stopped = true;
                    resumeAt = Now() + 20;
                    break;
                }
        }
        if (resumeAt > 0 && Now() >= resumeAt) {
            master.bot.Signal(SIGCONT);
            resumeAt = 0;
        }
    });
    if (resumeAt > 0) master.bot.Signal(SIGCONT);
    master.bot.Signal(SIGTERM);
    std::string err = ReadFile(others.err);
    ASSERT_TRUE(stopped);
    ASSERT_EQ(others.results.size(), 2u) << err;
    EXPECT_EQ(others.status, 0) << err;
    EXPECT_GE(others.best(), 500);
    std::string relayLog = relay.StderrText();
    EXPECT_NE(relayLog.find("nothing heard for"), std::string::npos) << relayLog;
    EXPECT_NE(relayLog.find("is the master client"), std::string::npos) << relayLog;
}

// The relay is killed in the middle of a game: every player is told the connection was reset,
// goes back to the menu with the "Reconnecting..." box, and the relay comes back on its port.
TEST(Faults, ARelayKilledMidGameIsReportedAsAReset) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    BotRun run(relay.address(), api.BaseUrl(), relay.dir(), {"--players", "3", "--seed", "6"});
    ASSERT_TRUE(run.started);
    bool killed = false;
    double nextLook = 0;
    run.Finish(3, [&] {
        if (killed || Now() < nextLook) return;
        nextLook = Now() + 0.5;
        std::error_code ec;
        for (auto& f : std::filesystem::directory_iterator(run.logs, ec))
            if (ReadFile(f.path()).find("Word Added: ") != std::string::npos) {
                int port = relay.port();
                relay.Stop(SIGKILL);
                killed = true;
                EXPECT_TRUE(relay.Start(port)) << relay.error();
                break;
            }
    });
    ASSERT_TRUE(killed);
    std::string err = ReadFile(run.err);
    EXPECT_EQ(run.status, 1) << err;
    EXPECT_NE(err.find("lost the link to the relay (connection lost: the connection was reset)"),
              std::string::npos)
        << err;
    // The run ends at the first bot that lost its game; that player saw the box and the menu.
    std::error_code ec;
    int told = 0;
    for (auto& f : std::filesystem::directory_iterator(run.logs, ec)) {
        std::string log = ReadFile(f.path());
        if (log.find("DISConnected to master") == std::string::npos) continue;
        ++told;
        EXPECT_NE(log.find("Back to menu"), std::string::npos) << f.path();
    }
    EXPECT_GE(told, 1);
}

// The relay process stops for 20 s in the middle of a game and resumes: the players' links
// give up after their own silence limit and tell them so; the relay, once it runs again, blames
// nobody for the silence that it caused.
TEST(Faults, ARelayThatStoppedBlamesNoClientForItsOwnSilence) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    BotRun run(relay.address(), api.BaseUrl(), relay.dir(), {"--players", "3", "--seed", "9"});
    ASSERT_TRUE(run.started);
    double resumeAt = 0, nextLook = 0;
    bool stopped = false;
    run.Finish(3, [&] {
        if (!stopped && Now() >= nextLook) {
            nextLook = Now() + 0.5;
            std::error_code ec;
            for (auto& f : std::filesystem::directory_iterator(run.logs, ec))
                if (ReadFile(f.path()).find("Word Added: ") != std::string::npos) {
                    relay.Signal(SIGSTOP);
                    stopped = true;
                    resumeAt = Now() + 20;
                    break;
                }
        }
        if (resumeAt > 0 && Now() >= resumeAt) {
            relay.Signal(SIGCONT);
            resumeAt = 0;
        }
    });
    // The players gave up before the relay came back; it stays stopped for the whole 20 s.
    if (resumeAt > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, resumeAt - Now())));
        relay.Signal(SIGCONT);
    }
    ASSERT_TRUE(stopped);
    std::string err = ReadFile(run.err);
    EXPECT_NE(err.find("nothing heard from the relay for 10 s"), std::string::npos) << err;
    // Give the relay a few ticks after it resumed.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::string relayLog = relay.StderrText();
    EXPECT_NE(relayLog.find("the relay did not run for"), std::string::npos) << relayLog;
    EXPECT_EQ(relayLog.find("nothing heard for"), std::string::npos) << relayLog;
}

// One player's link is cut in the middle of a game: that player is told, and the others
// (another process, on links of their own) finish the game.
TEST(Faults, TheOthersPlayOnWhenOnePlayersLinkIsCut) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    BotRun others(relay.address(), api.BaseUrl(), relay.dir(),
                  {"--players", "2", "--wait-for", "3", "--room", "den", "--seed", "12"});
    ASSERT_TRUE(others.started);
    for (double end = Now() + 30; Now() < end;) {
        if (relay.StderrText().find("room \"den\" created") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    SlowLinkProxy path(relay.port());
    std::filesystem::create_directories(relay.dir() + "/cut");
    BotRun cut(path.address(), api.BaseUrl(), relay.dir() + "/cut",
               {"--players", "1", "--wait-for", "3", "--room", "den", "--seed", "13"});
    ASSERT_TRUE(cut.started);
    bool done = false;
    double nextLook = 0;
    others.Finish(2, [&] {
        if (done || Now() < nextLook) return;
        nextLook = Now() + 0.5;
        std::error_code ec;
        for (auto& f : std::filesystem::directory_iterator(others.logs, ec))
            if (ReadFile(f.path()).find("Word Added: ") != std::string::npos) {
                path.Cut();
                done = true;
                break;
            }
    });
    ASSERT_TRUE(done);
    std::string err = ReadFile(others.err);
    ASSERT_EQ(others.results.size(), 2u) << err;
    EXPECT_EQ(others.status, 0) << err;
    EXPECT_GE(others.best(), 500);
    EXPECT_EQ(cut.bot.Wait(60), 1);
    std::string cutErr = ReadFile(cut.err);
    EXPECT_NE(cutErr.find("lost the link to the relay"), std::string::npos) << cutErr;
}

// Waits up to `seconds` for `done`, looking twice a second.
bool WaitUntil(double seconds, const std::function<bool()>& done) {
    for (double end = Now() + seconds; Now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return done();
}

// Five players, each in a process of its own, joined in order (actors 1 to 5). The master
// client's process ends four times in a row, each time once the game went on under the last
// one: the relay names the next player in join order, and that player, the new master
// client, announces the next turn's words to everybody left. The fifth player, alone at last,
// sees the winner notice and its final standings and goes back to the menu.
TEST(Faults, TheGameGoesOnWhileTheMasterClientLeavesFourTimesInARow) {
    RelayProgram relay;
    ASSERT_TRUE(relay.Start()) << relay.error();
    ApiProgram api;
    ASSERT_EQ(api.error(), "");
    constexpr int kPlayers = 5;
    std::vector<std::unique_ptr<BotRun>> players;
    for (int i = 0; i < kPlayers; ++i) {
        std::string dir = relay.dir() + "/player" + std::to_string(i + 1);
        std::filesystem::create_directories(dir);
        // A winning score no five-player game reaches in the few turns this takes.
        players.push_back(std::make_unique<BotRun>(
            relay.address(), api.BaseUrl(), dir,
            std::vector<std::string>{"--players", "1", "--wait-for", "5", "--room", "den", "--seed",
                                     std::to_string(40 + i), "--score", "2000"}));
        ASSERT_TRUE(players.back()->started);
        // The next one starts once this one is in the room, so actor numbers follow the order.
        std::string inRoom = i == 0 ? "room \"den\" created"
                                    : "joined room \"den\" as actor " + std::to_string(i + 1);
        ASSERT_TRUE(WaitUntil(60, [&] {
            return relay.StderrText().find(inRoom) != std::string::npos;
        })) << relay.StderrText();
    }
    auto log = [&](int i) {
        std::error_code ec;
        std::string text;
        for (auto& f : std::filesystem::directory_iterator(players[i]->logs, ec))
            text += ReadFile(f.path());
        return text;
    };
    // The game has started once every player saw a turn's words.
    ASSERT_TRUE(WaitUntil(180, [&] {
        for (int i = 0; i < kPlayers; ++i)
            if (log(i).find("Word Added: ") == std::string::npos) return false;
        return true;
    }));
    for (int leaving = 0; leaving < kPlayers - 1; ++leaving) {
        // Player `leaving` + 1 is the master client: it closes the game.
        players[leaving]->bot.Signal(SIGTERM);
        EXPECT_NE(players[leaving]->bot.Wait(60), -1) << "player " << leaving + 1;
        std::string named =
            "room \"den\": actor " + std::to_string(leaving + 2) + " is the master client";
        ASSERT_TRUE(WaitUntil(60, [&] {
            return relay.StderrText().find(named) != std::string::npos;
        })) << relay.StderrText();
        // Alone now, the last player ends the game itself.
        if (leaving == kPlayers - 2) break;
        // The others see the departed player's entry go and the turn's countdown run on; a
        // word the old master client sent before it went may still be on its way, so the new
        // turn is the one after it.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::vector<size_t> before;
        for (int i = leaving + 1; i < kPlayers; ++i)
            before.push_back(Count(log(i), "Word Added: "));
        // Every player left sees the words of a turn the new master client started (its
        // countdown ended the turn under way, or its choice replaced a departed artist's).
        auto newTurn = [&] {
            for (int i = leaving + 1; i < kPlayers; ++i)
                if (Count(log(i), "Word Added: ") <= before[i - leaving - 1]) return false;
            return true;
        };
        ASSERT_TRUE(WaitUntil(240, newTurn)) << "after player " << leaving + 1 << " left:\n"
                                             << log(leaving + 1);
    }
    // The last player sees "We have a winner!", then its final standings (the score it keeps is
    // counted as they show, and the bot reports only from that screen), then the menu.
    BotRun& last = *players.back();
    last.Finish(1);
    std::string err = ReadFile(last.err);
    ASSERT_EQ(last.results.size(), 1u) << err;
    EXPECT_EQ(last.status, 0) << err;
    std::string lastLog = log(kPlayers - 1);
    EXPECT_NE(lastLog.find("ForceEnd"), std::string::npos) << lastLog;
    EXPECT_NE(lastLog.find("New Score:"), std::string::npos) << lastLog;
    // Its final screen took it out of the room, the last one in it.
    EXPECT_TRUE(WaitUntil(30, [&] {
        return relay.StderrText().find("room \"den\" closed") != std::string::npos;
    })) << relay.StderrText();
}

}  // namespace
}  // namespace pendrix::e2e
