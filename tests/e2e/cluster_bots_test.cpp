// The whole cluster as scripts/cluster starts it (Redis, PostgreSQL, three relay nodes, two web
// service instances), and pendrix-bot playing whole games across its nodes: each room is created
// on one node and completed by a bot connected to another, which the relay hands over to the
// room's node. Then scripts/cluster down stops every process it started.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/relay/relay_client.h"
#include "platform/relay/voice_client.h"
#include "platform/relay/ws_link.h"
#include "protocol/codes.h"
#include "relay_program.h"

namespace pendrix::e2e {
namespace {

double Now() {
    static const auto origin = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ClusterScript : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pendrix-e2e-cluster-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::filesystem::create_directories(dir_ + "/bot-logs");
    }
    void TearDown() override {
        // Whatever happened, nothing the script started outlives the test.
        Script({"down", "--dir", dir_ + "/cluster", "--wipe"}, 60);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Runs scripts/cluster to its end; its exit status, its output in `out`.
    int Script(const std::vector<std::string>& args, double seconds, std::string* out = nullptr) {
        ChildProcess p;
        if (!p.Start(PENDRIX_CLUSTER_SCRIPT, args, dir_ + "/script.err")) return -1;
        std::string text;
        for (std::string line; !(line = p.ReadLine(seconds)).empty();)
            text += line + "\n";
        if (out) *out = text;
        return p.Wait(seconds);
    }

    // The addresses file: "relay-1" -> "ws://...".
    std::map<std::string, std::string> Addresses() {
        std::map<std::string, std::string> out;
        std::istringstream in(ReadAll(dir_ + "/cluster/addresses"));
        std::string name, value;
        while (in >> name >> value)
            out[name] = value;
        return out;
    }

    std::string dir_;
};

// Waits until a lobby client on `address` lists `room`.
bool Listed(const std::string& address, const std::string& room, double seconds) {
    relay::ClientSettings s;
    s.address = address;
    relay::RelayClient client(std::make_unique<relay::WsLink>(), s);
    client.SetNickname("watcher");
    client.Connect(Now());
    std::vector<relay::ClientEvent> events;
    bool asked = false;
    double end = Now() + seconds;
    while (Now() < end) {
        client.Update(Now(), events);
        if (client.connected() && !asked) asked = client.JoinLobby();
        for (auto& e : events)
            if (auto* list = std::get_if<relay::event::RoomList>(&e))
                for (auto& r : list->rooms)
                    if (r.name == room && !r.removed) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A player whose game room is on `roomNode` takes its voice pass to `voiceNode`: the voice room
// admits it when every node signs and checks passes with one secret. The message of the
// refusal, or "" when it was admitted.
std::string VoiceAcrossNodes(const std::string& roomNode, const std::string& voiceNode) {
    relay::ClientSettings s;
    s.address = roomNode;
    relay::RelayClient game(std::make_unique<relay::WsLink>(), s);
    game.SetNickname("speaker");
    game.Connect(Now());
    s.address = voiceNode;
    relay::VoiceClient voice(std::make_unique<relay::WsLink>(), s);
    voice.Connect(Now());
    std::vector<relay::ClientEvent> events;
    std::vector<relay::VoiceEvent> heard;
    bool created = false, joined = false;
    for (double end = Now() + 30; Now() < end;) {
        game.Update(Now(), events);
        voice.Update(Now(), heard);
        if (game.connected() && !created) created = game.CreateRoom("Voices", {});
        if (game.voicePass() && voice.connected() && !joined)
            joined = voice.Join(protocol::op_kind::kCreate, *game.voicePass());
        for (auto& e : heard) {
            if (std::holds_alternative<relay::voice_event::Joined>(e)) return "";
            if (auto* f = std::get_if<relay::voice_event::Failed>(&e)) return f->message;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "no answer";
}

TEST_F(ClusterScript, BotsPlayWholeGamesInRoomsCreatedOnDifferentNodes) {
    std::string out;
    ASSERT_EQ(Script({"up", "--relays", "3", "--apis", "2", "--dir", dir_ + "/cluster", "--bin",
                      PENDRIX_BUILD_DIR, "--lease-seconds", "2"},
                     120, &out),
              0)
        << out << ReadAll(dir_ + "/script.err");
    auto addr = Addresses();
    for (const char* name :
         {"redis", "postgresql", "relay-1", "relay-2", "relay-3", "api-1", "api-2", "logs"})
        ASSERT_EQ(addr.count(name), 1u) << name << "\n" << out;
    EXPECT_NE(out.find("relay-3    ws://127.0.0.1:"), std::string::npos) << out;
    EXPECT_EQ(VoiceAcrossNodes(addr["relay-1"], addr["relay-2"]), "");

    // Seeds far apart: bots' names come from seed and index, and each names a log file.
    // Room North: made by two bots on relay-1, completed by one on relay-3; South: two on
    // relay-2, one on relay-1. The two rooms use different web service instances.
    struct Group {
        std::string room, relay, api, players, seed;
    };
    const Group makers[] = {{"North", addr["relay-1"], addr["api-1"], "2", "100"},
                            {"South", addr["relay-2"], addr["api-2"], "2", "200"}};
    const Group joiners[] = {{"North", addr["relay-3"], addr["api-2"], "1", "300"},
                             {"South", addr["relay-1"], addr["api-1"], "1", "400"}};
    // A folder of logs per process: a bot's log starts under a name that only its own
    // process keeps unique.
    auto start = [&](ChildProcess& bot, const Group& g) {
        std::filesystem::create_directories(dir_ + "/bot-logs/" + g.seed);
        return bot.Start(
            PENDRIX_BOT_PROGRAM,
            {"--relay",         g.relay,   "--api",        g.api,
             "--players",       g.players, "--room",       g.room,
             "--wait-for",      "3",       "--games",      "1",
             "--score",         "500",     "--time",       "40",
             "--seed",          g.seed,    "--guess-rate", "1",
             "--start-timeout", "200",     "--logs",       dir_ + "/bot-logs/" + g.seed},
            dir_ + "/bot-" + g.seed + ".err");
    };
    ChildProcess bots[4];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(start(bots[i], makers[i]));
        // The joiner goes once the room is in the cluster's lobby, so that it joins, not makes.
        ASSERT_TRUE(Listed(joiners[i].relay, makers[i].room, 60))
            << makers[i].room << " never listed on " << joiners[i].relay << "\n"
            << ReadAll(dir_ + "/bot-" + makers[i].seed + ".err");
        ASSERT_TRUE(start(bots[2 + i], joiners[i]));
    }

    const std::regex result("player (\\S+) score (\\d+) lifetime (\\d+)");
    int players = 0;
    for (int i = 0; i < 4; ++i) {
        std::string text;
        for (std::string line; !(line = bots[i].ReadLine(400)).empty();)
            text += line + "\n";
        const std::string err = ReadAll(
            dir_ + "/bot-" + std::string(i < 2 ? makers[i].seed : joiners[i - 2].seed) + ".err");
        EXPECT_EQ(bots[i].Wait(60), 0) << text << err;
        for (std::sregex_iterator m(text.begin(), text.end(), result), end; m != end; ++m)
            ++players;
    }
    EXPECT_EQ(players, 6);

    // Still whole after the games; down stops every process it recorded.
    ASSERT_EQ(Script({"status", "--dir", dir_ + "/cluster"}, 30, &out), 0) << out;
    std::vector<pid_t> pids;
    {
        std::istringstream in(ReadAll(dir_ + "/cluster/pids"));
        std::string name;
        pid_t pid;
        while (in >> name >> pid)
            pids.push_back(pid);
    }
    EXPECT_EQ(pids.size(), 7u);
    ASSERT_EQ(Script({"down", "--dir", dir_ + "/cluster"}, 60, &out), 0) << out;
    for (pid_t pid : pids)
        EXPECT_NE(::kill(pid, 0), 0) << pid << " still runs";
    EXPECT_NE(Script({"status", "--dir", dir_ + "/cluster"}, 30, &out), 0) << out;
}

}  // namespace
}  // namespace pendrix::e2e
