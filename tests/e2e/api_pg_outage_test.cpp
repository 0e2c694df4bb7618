// The real pendrix-api program on a PostgreSQL of the test's own, under a small steady load of
// score writes and leaderboard reads, while the database freezes (SIGSTOP: the kernel accepts
// connections and nothing answers) and later restarts. While it is away every call is answered
// and none hangs: the leaderboard from memory, each score with a 500 that says why (the game
// keeps such a score pending and sends it again). Then the service finds its database again by
// itself, and every score it acknowledged is there.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "api_program.h"
#include "testing/pg_cluster.h"

namespace pendrix::e2e {
namespace {

using api::testing::FrozenCluster;
using api::testing::PgCluster;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far above what an answer takes with the database away (the service's --db-timeout plus its
// own second), far below the client's read timeout: a reply slower than this is a hang.
constexpr auto kHang = 15s;
constexpr int kWriters = 4;
constexpr int kReaders = 2;

enum class Phase { kUp, kFrozen, kThawed, kRestarted };

struct Outcome {
    Phase started;
    Phase ended;
    int status = 0;  // 0: no reply at all
    std::string retMsg;
    Clock::duration took;
};

struct Envelope {
    int status = 0;
    std::string retMsg;
};

Envelope Call(httplib::Client& client, const std::string& call, const std::string& device,
              const std::string& body) {
    httplib::Headers headers;
    if (!device.empty()) headers.emplace("X-Pendrix-Device", device);
    auto r = client.Post("/Pendrix/api/" + call, headers, body, "application/json");
    if (!r) return {};
    auto env = nlohmann::json::parse(r->body, nullptr, false);
    std::string retMsg;
    if (env.is_object() && env["RetMsg"].is_string()) retMsg = env["RetMsg"];
    return {r->status, retMsg};
}

std::string DeviceId(int i) {
    return "pgoutagedevice" + std::to_string(100000 + i) + "0123456789ab";
}

class ApiPgOutage : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(cluster_.error(), "");
        char tmpl[] = "/tmp/pendrix-e2e-pgoutage-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string secret(48, '\0');
        std::random_device rd;
        for (char& c : secret)
            c = static_cast<char>('a' + rd() % 26);
        std::ofstream(dir_ + "/secret") << secret;
        ::chmod((dir_ + "/secret").c_str(), 0600);
        // Short database deadlines and a leaderboard that is always past its age, so that
        // every read while the database is away would want it.
        api_ = std::make_unique<ApiProgram>(
            ApiProgram::OnDatabase{cluster_.CreateDatabase("pgoutage")},
            std::vector<std::string>{"--secret-file", dir_ + "/secret", "--db-timeout", "1000",
                                     "--leaderboard-max-age", "1"});
        ASSERT_EQ(api_->error(), "");
        httplib::Client setup("127.0.0.1", api_->port());
        for (int i = 0; i < kWriters; ++i) {
            Envelope r = Call(setup, "SetUsername", DeviceId(i),
                              "{ \"deviceID\" : \"" + DeviceId(i) + "\", \"username\" : \"pg" +
                                  std::to_string(i) + "\", \"ProfImgID\" : \"1\" }");
            ASSERT_EQ(r.retMsg, "True") << r.status;
        }
    }
    void TearDown() override {
        StopLoad();
        api_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void StartLoad() {
        for (int i = 0; i < kWriters; ++i) {
            threads_.emplace_back([this, i] { Write(i); });
        }
        for (int i = 0; i < kReaders; ++i) {
            threads_.emplace_back([this] { Read(); });
        }
    }
    void StopLoad() {
        stop_ = true;
        for (auto& t : threads_)
            t.join();
        threads_.clear();
    }

    // Each writer raises its own account's score, one call after another.
    void Write(int i) {
        httplib::Client client("127.0.0.1", api_->port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_read_timeout(60);
        const std::string device = DeviceId(i);
        const std::string name = "pg" + std::to_string(i);
        while (!stop_) {
            const int score = ++attempted_[i];
            Outcome o = Timed([&] {
                return Call(client, "SetScore", device,
                            "{ \"username\" : \"" + name + "\", \"score\" : \"" +
                                std::to_string(score) + "\" }");
            });
            if (o.status == 200 && o.retMsg == "True") {
                acked_[i] = score;
                ++acks_[i];
            }
            Record(&writes_, std::move(o));
            std::this_thread::sleep_for(10ms);
        }
    }
    void Read() {
        httplib::Client client("127.0.0.1", api_->port());
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_read_timeout(60);
        while (!stop_) {
            Record(&reads_, Timed([&] { return Call(client, "GetLeaderboard", "", "{ }"); }));
            std::this_thread::sleep_for(10ms);
        }
    }
    template <typename F>
    Outcome Timed(F&& call) {
        Outcome o;
        o.started = phase_;
        Clock::time_point begin = Clock::now();
        Envelope e = call();
        o.took = Clock::now() - begin;
        o.ended = phase_;
        o.status = e.status;
        o.retMsg = std::move(e.retMsg);
        return o;
    }
    void Record(std::vector<Outcome>* to, Outcome o) {
        std::lock_guard lock(mutex_);
        to->push_back(std::move(o));
    }
    // Waits until every writer has had `more` acknowledgements from now on; false after a
    // minute without.
    bool EveryWriterAcknowledged(int more) {
        int from[kWriters];
        for (int i = 0; i < kWriters; ++i)
            from[i] = acks_[i];
        for (auto until = Clock::now() + 60s; Clock::now() < until;) {
            bool all = true;
            for (int i = 0; i < kWriters; ++i)
                all = all && acks_[i] >= from[i] + more;
            if (all) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // The first calls after the restart may meet pooled connections that it cut.
    template <typename F>
    Envelope UntilServed(F&& call) {
        Envelope e;
        for (auto until = Clock::now() + 30s; Clock::now() < until;) {
            e = call();
            if (e.status == 200) break;
            std::this_thread::sleep_for(100ms);
        }
        return e;
    }
    std::vector<Outcome> Outcomes(const std::vector<Outcome>& of, Phase phase) {
        std::lock_guard lock(mutex_);
        std::vector<Outcome> out;
        for (const Outcome& o : of) {
            if (o.started == phase && o.ended == phase) out.push_back(o);
        }
        return out;
    }

    PgCluster cluster_;
    std::string dir_;
    std::unique_ptr<ApiProgram> api_;
    std::atomic<Phase> phase_{Phase::kUp};
    std::atomic<bool> stop_{false};
    std::atomic<int> attempted_[kWriters] = {};
    std::atomic<int> acked_[kWriters] = {};
    std::atomic<int> acks_[kWriters] = {};
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::vector<Outcome> writes_;
    std::vector<Outcome> reads_;
};

TEST_F(ApiPgOutage, UnderLoadAFrozenAndARestartedDatabaseLoseNothingAcknowledged) {
    StartLoad();
    ASSERT_TRUE(EveryWriterAcknowledged(10)) << "the load never got going";

    {
        FrozenCluster frozen(cluster_);
        phase_ = Phase::kFrozen;
        // Several database deadlines, and several leaderboard ages, long.
        std::this_thread::sleep_for(5s);
        phase_ = Phase::kThawed;
    }
    ASSERT_TRUE(EveryWriterAcknowledged(5)) << "no recovery after the thaw";

    phase_ = Phase::kRestarted;
    ASSERT_TRUE(cluster_.Restart()) << cluster_.error();
    ASSERT_TRUE(EveryWriterAcknowledged(5)) << "no recovery after the restart";
    StopLoad();

    // What each phase looked like, for whoever reads the test's output.
    for (auto [phase, name] :
         {std::pair{Phase::kUp, "up"}, std::pair{Phase::kFrozen, "frozen"},
          std::pair{Phase::kThawed, "thawed"}, std::pair{Phase::kRestarted, "restarted"}}) {
        for (auto [list, call] :
             {std::pair{&writes_, "SetScore"}, std::pair{&reads_, "GetLeaderboard"}}) {
            int ok = 0, failed = 0;
            Clock::duration slowest{};
            for (const Outcome& o : Outcomes(*list, phase)) {
                (o.status == 200 ? ok : failed) += 1;
                slowest = std::max(slowest, o.took);
            }
            std::printf("%-9s %-14s %5d served %4d refused, slowest %.2f s\n", name, call, ok,
                        failed, std::chrono::duration<double>(slowest).count());
        }
    }
    // Nothing hung at any time, and every reply said something.
    for (const auto* list : {&writes_, &reads_}) {
        for (const Outcome& o : *list) {
            ASSERT_NE(o.status, 0) << "a call without a reply";
            ASSERT_LT(o.took, kHang) << "a call that hung, status " << o.status;
            if (o.status != 200) {
                EXPECT_FALSE(o.retMsg.empty()) << o.status;
            }
        }
    }
    // While the database was frozen: scores refused with the reason, the board from memory.
    std::vector<Outcome> writes = Outcomes(writes_, Phase::kFrozen);
    std::vector<Outcome> reads = Outcomes(reads_, Phase::kFrozen);
    EXPECT_GT(writes.size(), 0u);
    EXPECT_GT(reads.size(), 0u);
    for (const Outcome& o : writes) {
        EXPECT_EQ(o.status, 500);
        EXPECT_EQ(o.retMsg, "the database is not answering; try again later");
    }
    for (const Outcome& o : reads) {
        ASSERT_EQ(o.status, 200) << o.retMsg;
        for (int i = 0; i < kWriters; ++i) {
            EXPECT_NE(o.retMsg.find("\"pg" + std::to_string(i) + "\""), std::string::npos)
                << o.retMsg;
        }
    }

    // Every acknowledged score is stored (one that was refused may be there too: its commit can
    // have happened before its reply was lost).
    httplib::Client client("127.0.0.1", api_->port());
    std::map<std::string, int> stored;
    for (int i = 0; i < kWriters; ++i) {
        const std::string device = DeviceId(i);
        Envelope user = UntilServed([&] {
            return Call(client, "GetUsername", device, "{ \"deviceID\" : \"" + device + "\" }");
        });
        ASSERT_EQ(user.status, 200);
        int score = nlohmann::json::parse(user.retMsg, nullptr, false).value("score", -1);
        EXPECT_GE(score, acked_[i]) << "writer " << i;
        EXPECT_LE(score, attempted_[i]) << "writer " << i;
        stored["pg" + std::to_string(i)] = score;
    }
    // The board comes to show what is stored: at once for what this service acknowledged, and
    // within its age (and the pause after a failed read) for what it could not.
    std::map<std::string, int> shown;
    for (auto until = Clock::now() + 30s; shown != stored && Clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        Envelope board = UntilServed([&] { return Call(client, "GetLeaderboard", "", "{ }"); });
        auto top = nlohmann::json::parse(board.retMsg, nullptr, false);
        ASSERT_TRUE(top.is_array()) << board.retMsg;
        shown.clear();
        for (const auto& entry : top) {
            shown[entry.value("UserName", "")] = entry.value("score", -1);
        }
    }
    EXPECT_EQ(shown, stored);
}

}  // namespace
}  // namespace pendrix::e2e
