#include "bot_filler.h"

#include <algorithm>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <thread>

#include "bot_player.h"
#include "bot_team.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix::bot {
namespace {

// Seconds after sending bots before a room is looked at again for more: they are on their way.
constexpr double kOnTheirWay = 20;
constexpr double kReconnect = 2;
constexpr double kTick = 0.25;

void Say(const std::string& line) {
    std::fprintf(stderr, "filler: %s\n", line.c_str());
    std::fflush(stderr);
}

struct FillBot {
    std::string room;
    int slot = 0;  // its profile folder, reused by later bots so accounts do not pile up
    std::unique_ptr<Team> team;
    std::thread thread;
};

struct WatchedRoom {
    NetRoomInfo info;
    double waitingSince = -1;
    double sentAt = -1e9;
};

class Filler : public NetCallbacks {
  public:
    Filler(const BotOptions& options, const std::filesystem::path& profiles, Runtime& runtime)
        : options_(options), profiles_(profiles), runtime_(runtime), net_(Network::Of(runtime)) {
        net_.AddCallbackTarget(this);
        freeSlots_.resize(options.maxBots);
        for (int i = 0; i < options.maxBots; ++i)
            freeSlots_[i] = options.maxBots - i;
    }
    ~Filler() override {
        net_.RemoveCallbackTarget(this);
        for (FillBot& bot : bots_)
            bot.team->Stop();
        for (FillBot& bot : bots_)
            bot.thread.join();
    }

    bool everConnected() const { return everConnected_; }

    void Tick() {
        double now = runtime_.time();
        if (!net_.IsConnected() && now >= nextConnect_) {
            nextConnect_ = now + kReconnect;
            net_.ConnectUsingSettings();
        }
        if (now < nextTick_) return;
        nextTick_ = now + kTick;
        Reap();
        for (auto& [name, room] : rooms_)
            Consider(name, room, now);
    }

    void OnConnectedToMaster() override {
        everConnected_ = true;
        Say("connected to " + options_.relay);
        net_.JoinLobby();
    }
    void OnDisconnected(DisconnectCause, const std::string& reason) override {
        // The list is the lobby's: it starts again with the next connection.
        rooms_.clear();
        if (everConnected_) Say("lost the relay" + (reason.empty() ? "" : " (" + reason + ")"));
    }
    void OnRoomListUpdate(const std::vector<NetRoomInfo>& changed) override {
        for (const NetRoomInfo& info : changed) {
            if (info.removedFromList || !info.isVisible || !info.isOpen) {
                rooms_.erase(info.name);
                continue;
            }
            rooms_[info.name].info = info;
        }
    }

  private:
    int BotsIn(const std::string& room, bool joinedOnly) const {
        int n = 0;
        for (const FillBot& bot : bots_) {
            if (bot.room != room || bot.team->stopping()) continue;
            if (!joinedOnly || bot.team->Room(0)) ++n;
        }
        return n;
    }

    void Consider(const std::string& name, WatchedRoom& room, double now) {
        int players = room.info.playerCount;
        int joined = BotsIn(name, true);
        int people = std::max(0, players - joined);
        if (people == 0) {
            room.waitingSince = -1;
            if (joined > 0) {
                Say("room " + name + " has no people left: its bots leave");
                StopBotsIn(name);
            }
            return;
        }
        if (players >= options_.minPlayers) {
            room.waitingSince = -1;
            return;
        }
        if (room.waitingSince < 0) room.waitingSince = now;
        if (now - room.waitingSince < options_.fillWait || now - room.sentAt < kOnTheirWay) return;
        int onTheirWay = BotsIn(name, false) - joined;
        int wanted = std::min({options_.minPlayers - players - onTheirWay,
                               room.info.maxPlayers - players - onTheirWay,
                               static_cast<int>(freeSlots_.size())});
        if (wanted <= 0) {
            if (freeSlots_.empty()) Say("room " + name + " waits, but every bot is busy");
            room.sentAt = now;
            return;
        }
        room.sentAt = now;
        Say("sending " + std::to_string(wanted) + " bots into room " + name + " (" +
            std::to_string(people) + " people waited " +
            std::to_string(static_cast<int>(now - room.waitingSince)) + " s)");
        for (int i = 0; i < wanted; ++i)
            Send(name);
    }

    void Send(const std::string& room) {
        BotOptions o = options_;
        o.fill = false;
        o.joinOnly = true;
        o.room = room;
        o.players = 1;
        o.games = 1;
        o.waitFor = 5;
        FillBot bot;
        bot.room = room;
        bot.slot = freeSlots_.back();
        freeSlots_.pop_back();
        bot.team = std::make_unique<Team>(1, 1);
        BotPlayerConfig config;
        config.index = 0;
        config.seed = static_cast<uint32_t>(options_.seed * 7919u + ++sent_);
        config.profileDir = profiles_ / ("fill-" + std::to_string(bot.slot));
        // Each filler bot's log in a folder of its own: they all start as the first bot of a
        // team and would share that bot's early log file.
        if (!options_.logs.empty()) {
            config.logsDir = options_.logs / ("fill-" + std::to_string(bot.slot));
            std::error_code ec;
            std::filesystem::create_directories(config.logsDir, ec);
        }
        Team* team = bot.team.get();
        bot.thread = std::thread([o, team, config] { RunBotPlayer(o, *team, config); });
        bots_.push_back(std::move(bot));
    }

    void StopBotsIn(const std::string& room) {
        for (FillBot& bot : bots_)
            if (bot.room == room) bot.team->Stop();
    }

    // Bots whose game is over, or that could not play, are joined and their places freed.
    void Reap() {
        for (auto it = bots_.begin(); it != bots_.end();) {
            Team& team = *it->team;
            if (team.AllReported(0)) team.Stop();
            if (auto failure = team.failure()) {
                Say("a bot of room " + it->room + " stopped: " + *failure);
                team.Stop();
            }
            if (!team.stopping()) {
                ++it;
                continue;
            }
            it->thread.join();
            freeSlots_.push_back(it->slot);
            it = bots_.erase(it);
        }
    }

    const BotOptions& options_;
    std::filesystem::path profiles_;
    Runtime& runtime_;
    Network& net_;
    std::map<std::string, WatchedRoom> rooms_;
    std::list<FillBot> bots_;
    std::vector<int> freeSlots_;
    uint32_t sent_ = 0;
    bool everConnected_ = false;
    double nextConnect_ = 0;
    double nextTick_ = 0;
};

}  // namespace

int RunFiller(const BotOptions& options, const std::filesystem::path& profiles,
              const std::atomic<bool>& interrupted) {
    RuntimeOptions ro;
    ro.profileDir = profiles / "filler";
    ro.frameInterval = 1.0 / 20.0;
    ro.logToStderr = false;
    ro.args = {"--relay", options.relay, "--api", options.api};
    if (!options.caFile.empty()) ro.args.insert(ro.args.end(), {"--ca-file", options.caFile});
    std::error_code ec;
    std::filesystem::create_directories(ro.profileDir, ec);
    Runtime runtime(ro);
    Runtime::Scope scope(runtime);
    Say("watching the lobby: rooms with fewer than " + std::to_string(options.minPlayers) +
        " players get bots after " + std::to_string(options.fillWait) + " s, at most " +
        std::to_string(options.maxBots) + " bots");
    Filler filler(options, profiles, runtime);
    double start = runtime.time();
    bool unreachable = false;
    runtime.Run([&] {
        filler.Tick();
        if (!filler.everConnected() && runtime.time() - start > options.startTimeout) {
            unreachable = true;
            return false;
        }
        return !interrupted;
    });
    if (unreachable) {
        Say("no relay at " + options.relay);
        return 1;
    }
    Say("stopped");
    return 0;
}

}  // namespace pendrix::bot
