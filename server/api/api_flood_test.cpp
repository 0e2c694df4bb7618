// Floods of connections that hold their place by trickling a request, against honest calls
// that must still be served while the flood lasts: in plain TCP and over TLS.

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "test_certificates.h"
#include "testing/api_client.h"
#include "testing/raw_client.h"

namespace pendrix::api::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxConnections = 40;
constexpr int kAttackers = 64;
constexpr int kFloodThreads = 4;
constexpr int kFloodPauseMs = 2;
constexpr int kHonestCalls = 40;

class Certificates {
  public:
    static Certificates& Get() {
        static Certificates c;
        return c;
    }
    bool made() const { return made_; }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    ~Certificates() { std::system(("rm -rf " + dir_).c_str()); }

  private:
    Certificates() {
        char tmpl[] = "/tmp/pendrix-flood-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        made_ = e2e::MakeTestCertificates(dir_);
    }
    std::string dir_;
    bool made_ = false;
};

class ApiFlood : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        tls_ = GetParam();
        if (tls_) {
            ASSERT_TRUE(Certificates::Get().made()) << "openssl could not make certificates";
        }
        service_ = std::make_unique<TestService>(Backend::kSqlite, [this](ServiceConfig& c) {
            c.http.maxConnections = kMaxConnections;
            // Deadlines far beyond the test: only making room can free a place.
            c.http.headerSeconds = 600;
            c.http.bodySeconds = 600;
            c.http.keepAliveSeconds = 600;
            if (tls_) {
                c.http.tlsCert = Certificates::Get().File("server.pem");
                c.http.tlsKey = Certificates::Get().File("server.key");
            }
        });
        ASSERT_EQ(service_->error(), "");
    }

    std::unique_ptr<RawClient> Connect(int timeoutSeconds, const char* from = nullptr) {
        return std::make_unique<RawClient>(service_->port(), from, tls_, timeoutSeconds);
    }

    bool tls_ = false;
    std::unique_ptr<TestService> service_;
};

// More connections than the service allows, each with a whole header that promises a body of
// 4,000 bytes and then one byte of it now and then, from several threads that open a new one at
// once whenever one is closed: the flood goes on for the whole test, and every honest call on a
// fresh connection is answered.
TEST_P(ApiFlood, HonestCallsAreServedWhileSlowBodiesHoldEveryPlace) {
    const std::string header =
        "POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/json\r\nContent-Length: 4000\r\n\r\n{";
    std::atomic<bool> done{false};
    std::atomic<int> reconnects{0};
    std::atomic<int> open{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < kFloodThreads; ++t) {
        flood.emplace_back([&] {
            std::vector<std::unique_ptr<RawClient>> attackers(kAttackers / kFloodThreads);
            auto connect = [&](std::size_t i) {
                attackers[i] = Connect(2);
                if (attackers[i]->connected()) attackers[i]->Send(header);
            };
            for (std::size_t i = 0; i < attackers.size(); ++i)
                connect(i);
            open += static_cast<int>(attackers.size());
            const auto until = Clock::now() + std::chrono::seconds(60);
            while (!done && Clock::now() < until) {
                for (std::size_t i = 0; i < attackers.size() && !done; ++i) {
                    if (!attackers[i]->connected() || !attackers[i]->Send(" ")) {
                        ++reconnects;
                        connect(i);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(kFloodPauseMs));
            }
        });
    }
    // The flood fills every place before the first honest call.
    while (open < kAttackers)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    std::vector<double> ms;
    std::vector<int> statuses;
    for (int i = 0; i < kHonestCalls; ++i) {
        const auto start = Clock::now();
        auto honest = Connect(20);
        int status = 0;
        if (honest->connected() && honest->Send(Request("GetLeaderboard", "{ }"))) {
            status = honest->Receive().status;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        statuses.push_back(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    done = true;
    for (auto& t : flood)
        t.join();

    int served = static_cast<int>(std::count(statuses.begin(), statuses.end(), 200));
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    std::printf(
        "%s flood of %d slow bodies: %d of %d honest calls served, %.2f ms median "
        "(%.2f-%.2f), %d reconnects of the flood\n",
        tls_ ? "TLS" : "plain", kAttackers, served, kHonestCalls, sorted[sorted.size() / 2],
        sorted.front(), sorted.back(), reconnects.load());
    for (int i = 0; i < kHonestCalls; ++i)
        EXPECT_EQ(statuses[i], 200) << "honest call " << i << " after " << ms[i] << " ms";
    EXPECT_GT(reconnects.load(), 0) << "the flood was made room from";
}

// A newcomer that has not sent its request yet is not the one closed to make room: those that
// have been trickling a request longer go first, and then it is served.
TEST_P(ApiFlood, ANewcomerStillToSendItsRequestIsNotClosedToMakeRoom) {
    const std::string header =
        "POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/json\r\nContent-Length: 4000\r\n\r\n{";
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < kMaxConnections - 1; ++i) {
        slow.push_back(Connect(5));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->Send(header));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto newcomer = Connect(5);
    ASSERT_TRUE(newcomer->connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Each of these takes a place from somebody.
    std::vector<std::unique_ptr<RawClient>> more;
    for (int i = 0; i < 3; ++i) {
        more.push_back(Connect(5));
        ASSERT_TRUE(more.back()->connected());
        ASSERT_TRUE(more.back()->Send(header));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(newcomer->Send(Request("GetLeaderboard", "{ }")));
    EXPECT_EQ(newcomer->Receive().status, 200);
    EXPECT_TRUE(slow.front()->ClosedByService()) << "the longest trickling made room";
}

// One address that holds nearly every place cannot close another client's connections, not
// even one that has waited longer than all of the flood or sits idle between its requests:
// the places it makes room from are the flood's own.
TEST_P(ApiFlood, AFloodFromOneAddressMakesRoomFromItsOwnPlaces) {
    const std::string header =
        "POST /Pendrix/api/GetLeaderboard HTTP/1.1\r\nHost: x\r\n"
        "Content-Type: application/json\r\nContent-Length: 4000\r\n\r\n{";
    auto waiting = Connect(5, "127.0.0.2");  // sends its request only at the end
    auto idle = Connect(5, "127.0.0.3");     // served once, then idle on its keep-alive
    ASSERT_TRUE(waiting->connected() && idle->connected());
    ASSERT_TRUE(idle->Send(Request("GetLeaderboard", "{ }")));
    ASSERT_EQ(idle->Receive().status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::unique_ptr<RawClient>> flood;
    for (int i = 0; i < kMaxConnections + 20; ++i) {
        flood.push_back(Connect(5, "127.0.0.1"));
        if (flood.back()->connected()) flood.back()->Send(header);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (RawClient* client : {waiting.get(), idle.get()}) {
        ASSERT_TRUE(client->Send(Request("GetLeaderboard", "{ }")));
        EXPECT_EQ(client->Receive().status, 200) << (client == idle.get() ? "idle" : "waiting");
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ApiFlood, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

}  // namespace
}  // namespace pendrix::api::testing
