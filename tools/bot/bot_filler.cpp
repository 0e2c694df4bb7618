#include "bot_filler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include "bot_player.h"
#include "bot_roster.h"
#include "bot_team.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/relay/backends.h"
#include "platform/relay/network.h"
#include "protocol/codes.h"
#include "protocol/limits.h"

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

// The thread uses the Team through a plain pointer, so it must be joined before the entry is
// erased. Moving a FillBot into the list is fine, since the Team keeps its heap address.
struct FillBot {
    std::string room;
    int slot = 0;  // its profile folder, reused by later bots so accounts do not pile up
    std::unique_ptr<Team> team;
    std::thread thread;
};

// waitingSince below 0 means that no wait is running. sentAt starts far in the past so that
// kOnTheirWay does not hold up the first send.
struct WatchedRoom {
    NetRoomInfo info;
    double waitingSince = -1;
    double sentAt = -1e9;
    bool announced = false;  // its players were told when the bots come
};

class Filler : public NetCallbacks {
  public:
    Filler(const BotOptions& options, const std::filesystem::path& profiles, Runtime& runtime,
           std::string serviceSecret)
        : options_(options),
          profiles_(profiles),
          runtime_(runtime),
          net_(Network::Of(runtime)),
          relay_(dynamic_cast<RelayNetwork*>(&net_)),
          serviceSecret_(std::move(serviceSecret)) {
        net_.AddCallbackTarget(this);
        // Filled downwards and used from the back: for 3 bots it holds 3, 2, 1, so slot 1 goes
        // first and the slot freed last is reused next. Its size is also the number of bots that
        // can still be sent.
        freeSlots_.resize(options.maxBots);
        for (int i = 0; i < options.maxBots; ++i)
            freeSlots_[i] = options.maxBots - i;
    }
    ~Filler() override {
        // Callbacks end before the members go. Every team is told to stop before the first join,
        // so the bots wind down together instead of one after another.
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
        for (const std::string& note : roster_.TakeNotes())
            Say(note);
        Reap();
        for (auto& [name, room] : rooms_)
            Consider(name, room, now);
    }

    void OnConnectedToMaster() override {
        everConnected_ = true;
        Say("connected to " + options_.relay);
        // The login is repeated on each new connection until one is refused. The refusal is seen
        // later, as the close code in OnDisconnected.
        if (relay_ && !serviceSecret_.empty() && !serviceRefused_ &&
            relay_->client().ServiceLogin(serviceSecret_))
            Say("presented the service secret: waiting rooms are told when bots come");
        net_.JoinLobby();
    }
    void OnDisconnected(DisconnectCause, const std::string& reason) override {
        // The list is the lobby's: it starts again with the next connection. The relay drops
        // the connection's announcements with it.
        rooms_.clear();
        if (relay_ && relay_->client().lastCloseCode() == protocol::close_code::kServiceRefused &&
            !serviceRefused_) {
            // Filling matters more than the countdown: go on without it.
            serviceRefused_ = true;
            Say("the relay refused the service secret (" + reason +
                "): rooms get bots without a countdown");
            // Tick connects again, and with serviceRefused_ set the login is skipped, so the same
            // refusal does not repeat.
            return;
        }
        if (everConnected_) Say("lost the relay" + (reason.empty() ? "" : " (" + reason + ")"));
    }
    void OnRoomListUpdate(const std::vector<NetRoomInfo>& changed) override {
        for (const NetRoomInfo& info : changed) {
            if (info.removedFromList || !info.isVisible || !info.isOpen) {
                // Full rooms leave the list too, while their announcement would stay.
                auto it = rooms_.find(info.name);
                // Must come before the erase, as the announced flag goes with the entry.
                if (it != rooms_.end()) Withdraw(info.name, it->second);
                rooms_.erase(info.name);
                continue;
            }
            // Only info is replaced, so the room's timers and announcement outlast an update. A
            // room that was erased and comes back starts a new wait.
            rooms_[info.name].info = info;
        }
    }

  private:
    // Our bots sent to the room that still play, whether or not they are in yet.
    int BotsIn(const std::string& room) const {
        int n = 0;
        for (const FillBot& bot : bots_)
            if (bot.room == room && !bot.team->stopping()) ++n;
        return n;
    }

    // The room's players and people: as its own player list showed them to one of our bots in
    // it, else (none of ours is in yet) as the lobby lists it. Our bots leave a room on their
    // own once its people have gone.
    void Consider(const std::string& name, WatchedRoom& room, double now) {
        int players = room.info.playerCount;
        int people = players;
        if (auto seen = roster_.Look(name)) {
            players = seen->players;
            people = seen->people;
        }
        if (people == 0) {
            room.waitingSince = -1;
            Withdraw(name, room);
            return;
        }
        if (players >= options_.minPlayers) {
            room.waitingSince = -1;
            Withdraw(name, room);
            return;
        }
        if (room.waitingSince < 0) {
            room.waitingSince = now;
            Announce(name, room);
        }
        if (now - room.waitingSince < options_.fillWait || now - room.sentAt < kOnTheirWay) return;
        int onTheirWay = BotsIn(name) - static_cast<int>(roster_.BotsIn(name).size());
        // One seat stays free for the next person.
        int wanted = std::min({options_.minPlayers - players - onTheirWay,
                               room.info.maxPlayers - 1 - players - onTheirWay,
                               static_cast<int>(freeSlots_.size())});
        if (wanted <= 0) {
            if (freeSlots_.empty()) Say("room " + name + " waits, but every bot is busy");
            room.sentAt = now;
            return;
        }
        room.sentAt = now;
        Withdraw(name, room);
        Say("sending " + std::to_string(wanted) + " bots into room " + name + " (" +
            std::to_string(people) + " people waited " +
            std::to_string(static_cast<int>(now - room.waitingSince)) + " s)");
        for (int i = 0; i < wanted; ++i)
            Send(name);
    }

    // Tells the room's players when its bots come: the whole wait, as its timer starts now.
    void Announce(const std::string& name, WatchedRoom& room) {
        if (!relay_ || serviceSecret_.empty() || serviceRefused_ || options_.fillWait <= 0) return;
        if (!relay_->client().AnnounceBots(name, options_.fillWait)) return;
        // Marked only after the call succeeds, so Withdraw sends nothing for a room that was not
        // told.
        room.announced = true;
        Say("room " + name + " is told that bots join in " + std::to_string(options_.fillWait) +
            " s");
    }
    void Withdraw(const std::string& name, WatchedRoom& room) {
        if (!room.announced) return;
        room.announced = false;
        if (relay_) relay_->client().AnnounceBots(name, 0);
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
        bot.team->SetRoster(&roster_);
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

    // Bots whose game is over, or that could not play, are joined and their places freed.
    void Reap() {
        for (auto it = bots_.begin(); it != bots_.end();) {
            Team& team = *it->team;
            // A bot ends by reporting its game, by failing, or because StopBotsIn stopped it
            // earlier. Only a stopping team gets as far as the join, which blocks until the thread
            // has ended.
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
    RelayNetwork* relay_;  // the relay client behind net_, for the service's own requests
    std::string serviceSecret_;
    bool serviceRefused_ = false;
    std::map<std::string, WatchedRoom> rooms_;
    // Declared before the bots, which use it until they are joined.
    Roster roster_;
    std::list<FillBot> bots_;
    std::vector<int> freeSlots_;
    uint32_t sent_ = 0;
    bool everConnected_ = false;
    double nextConnect_ = 0;
    double nextTick_ = 0;
};

}  // namespace

// The secret as the relay reads it: the file's bytes without a final line end.
std::optional<std::string> ReadServiceSecret(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Strips every trailing line end, and the length limits apply to what is left.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r'))
        secret.pop_back();
    if (secret.size() < protocol::kMinServiceSecretBytes ||
        secret.size() > protocol::kMaxServiceSecretBytes)
        return std::nullopt;
    return secret;
}

int RunFiller(const BotOptions& options, const std::filesystem::path& profiles,
              const std::atomic<bool>& interrupted) {
    std::string secret;
    if (!options.serviceSecretFile.empty()) {
        auto read = ReadServiceSecret(options.serviceSecretFile);
        if (!read) {
            Say("the service secret file " + options.serviceSecretFile.string() +
                " cannot be read or does not hold 16 to 256 bytes");
            return 2;
        }
        secret = std::move(*read);
    }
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
    InstallRelayBackends(runtime);
    Say("watching the lobby: rooms with fewer than " + std::to_string(options.minPlayers) +
        " players get bots after " + std::to_string(options.fillWait) + " s, at most " +
        std::to_string(options.maxBots) + " bots");
    Filler filler(options, profiles, runtime, std::move(secret));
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
