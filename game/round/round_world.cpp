/*
 * Wraps one simulation and the list of its clients, and moves them from the lobby through a room
 * into a running game. RunUntil and Advance both repeat Step, so word panels are answered during
 * any wait. Work on a client's objects runs inside With, because the instances are found through
 * the current runtime. The calls build on each other: AddPlayer, Connect, IntoRoom, StartGame, and
 * then Guess, SetScore and Send, which need the Game object to exist.
 */
#include "round/round_world.h"

#include <algorithm>

#include "round/round_test_scenes.h"
#include "words/game_random.h"

namespace pendrix {

RoundWorld::RoundWorld(int apiPort, relay::RelaySettings relay) : sim(relay), apiPort_(apiPort) {}

RoundWorld::~RoundWorld() = default;

Runtime& RoundWorld::AddPlayer(const std::string& name) {
    int port = apiPort_;
    // Grows with the number of clients present, 7919 for the first and 15838 for the second, so
    // clients added in a row get different seeds while a rerun gets the same ones.
    uint32_t seed = static_cast<uint32_t>(players_.size() + 1) * 7919u;
    Runtime& rt = sim.AddClient(name, [&, port, seed](Runtime& r) {
        RegisterRoundTestScenes(r);
        if (port)
            r.settings().Set("api", "http://127.0.0.1:" + std::to_string(port) + "/Pendrix/api");
        r.prefs().SetString("Username", name);
        r.prefs().SetInt("ProfileImageID", 1);
        GameRandom::Current().Seed(seed);
        Network::Of(r).SetNickName(name);
        // Comes last so that the scene starts with the name, preferences and seed already set.
        r.LoadScene("Menu");
    });
    players_.push_back(&rt);
    return rt;
}

std::string RoundWorld::Logs(size_t lastLines) const {
    std::string out;
    for (size_t i = 0; i < players_.size(); ++i) {
        const auto& lines = players_[i]->log().lines();
        out += "--- client " + std::to_string(i) + " (" + players_[i]->activeScene() + ")\n";
        // Finds the tail without letting the unsigned difference wrap: with lastLines 25, a log of
        // 40 lines starts at 15 and one of 10 lines at 0.
        for (size_t k = lines.size() > lastLines ? lines.size() - lastLines : 0; k < lines.size();
             ++k)
            out += lines[k] + "\n";
    }
    return out;
}

std::vector<Runtime*> RoundWorld::players() const {
    return players_;
}

void RoundWorld::Remove(Runtime& client) {
    // The pointer leaves players_ first, so that no later loop reaches a client that is gone.
    players_.erase(std::remove(players_.begin(), players_.end(), &client), players_.end());
    sim.RemoveClient(client);
}

GameScript* RoundWorld::Game(Runtime& rt) {
    return With(rt, [] { return GameScript::instance->get(); });
}
GameEngine* RoundWorld::Engine(Runtime& rt) {
    return With(rt, [] { return GameEngine::instance->get(); });
}
NetworkLobby* RoundWorld::Lobby(Runtime& rt) {
    return With(rt, [] { return NetworkLobby::lobby->get(); });
}
// Null until both the game and its own player script exist; once StartGame has returned true, each
// client has had both.
PlayerScript* RoundWorld::Me(Runtime& rt) {
    GameScript* game = Game(rt);
    return game ? game->myPlayerScript.get() : nullptr;
}
int RoundWorld::Actor(Runtime& rt) {
    const NetPlayer* local = Net(rt).LocalPlayer();
    return local ? local->actorNumber : 0;
}
PickAWordScript* RoundWorld::Panel(Runtime& rt) {
    NetworkLobby* lobby = Lobby(rt);
    return lobby ? lobby->clone.get() : nullptr;
}

Runtime* RoundWorld::Master() const {
    for (Runtime* rt : players_)
        if (Net(*rt).IsMasterClient()) return rt;
    return nullptr;
}

Runtime* RoundWorld::ClientOf(int actor) const {
    for (Runtime* rt : players_)
        if (Actor(*rt) == actor) return rt;
    return nullptr;
}

void RoundWorld::Step() {
    sim.Step();
    for (Runtime* rt : players_) {
        PickAWordScript* panel = Panel(*rt);
        if (!panel || panel->choiceMade() || !chooseSlot) continue;
        if (std::find(handled_.begin(), handled_.end(), panel) != handled_.end()) continue;
        // Recorded whatever the answer will be, so a panel left alone with -1 is not asked about
        // again at the next step.
        handled_.emplace_back(panel);
        int slot = chooseSlot(*panel);
        if (slot >= 0) With(*rt, [&] { panel->ButtonClicked(slot); });
    }
    std::erase_if(handled_, [](const Ref<PickAWordScript>& r) { return !r; });
}

// The 1e-9 absorbs rounding in the clock: ten steps of 0.1 can sum to 0.9999999999999999, and a
// bare comparison with 1 would then run an eleventh.
void RoundWorld::Advance(double seconds) {
    double end = sim.now() + seconds;
    while (sim.now() + 1e-9 < end)
        Step();
}

// The limit counts simulated seconds. The condition is tested before the first step and again
// after the last one, ahead of the limit, so a condition that the final step fulfils still counts.
bool RoundWorld::RunUntil(const std::function<bool()>& done, double limit) {
    double end = sim.now() + limit;
    while (!done()) {
        if (sim.now() >= end) return false;
        Step();
    }
    return true;
}

bool RoundWorld::Connect() {
    return RunUntil([&] {
        return std::all_of(players_.begin(), players_.end(),
                           [](Runtime* rt) { return Net(*rt).InLobby(); });
    });
}

// Needs at least one player. The room must exist before anyone can join it, and each client is
// inside before the next one tries, so they enter in the order of players_. Every wait has its own
// 30 seconds.
bool RoundWorld::IntoRoom(const std::string& roomName, const NetProperties& properties) {
    Runtime& first = *players_.front();
    NetRoomOptions options;
    options.customProperties = properties;
    With(first, [&] { Net(first).CreateRoom(roomName, options); });
    if (!RunUntil([&] { return Net(first).InRoom(); })) return false;
    for (size_t i = 1; i < players_.size(); ++i) {
        Runtime& rt = *players_[i];
        With(rt, [&] { Net(rt).JoinRoom(roomName); });
        if (!RunUntil([&] { return Net(rt).InRoom(); })) return false;
    }
    // The connection owner opens the waiting room on the master client (the others follow it)
    // and creates each client's player object 2 seconds after that client's join.
    const int n = static_cast<int>(players_.size());
    return RunUntil([&] {
        for (Runtime* rt : players_) {
            if (rt->activeScene() != "RoomOptions") return false;
            auto objects = With(*rt, [&] { return FindPlayerObjects(*rt); });
            if (static_cast<int>(objects.size()) != n) return false;
            for (GameObject* o : objects)
                if (o->GetComponent<PlayerScript>()->userID.empty()) return false;
        }
        return true;
    });
}

bool RoundWorld::StartGame(int maxRoundScore, int drawingTime) {
    for (Runtime* rt : players_) {
        With(*rt, [&] {
            GameEngine* engine = Engine(*rt);
            engine->MaxRoundScore = maxRoundScore;
            engine->DrawingTime = drawingTime;
            if (apiPort_) {
                engine->services->SetUsername();
                engine->GetWords();
            }
        });
    }
    Runtime& master = *Master();
    With(master, [&] { Engine(master)->StartGame(); });
    // The scene name alone is not enough, since callers go on to dereference Game and Me.
    return RunUntil([&] {
        return std::all_of(players_.begin(), players_.end(), [](Runtime* rt) {
            return rt->activeScene() == "Game" && Game(*rt) && Me(*rt);
        });
    });
}

void RoundWorld::Guess(Runtime& guesser, const std::string& word) {
    Send(guesser, "RPCCheckIfWordCorrect", RpcTarget::MasterClient, {word, Actor(guesser)});
}

// Sends the difference, not the total: going from 125 to 300 sends 175.
void RoundWorld::SetScore(Runtime& player, int total) {
    PlayerScript* me = Me(player);
    me->didGuessRoundWord = false;  // its own client takes one score per turn
    Send(*Master(), "RPCAddUserScore", RpcTarget::All, {Actor(player), total - me->score});
}

// Replaces the lists rather than adding to them, so a word drawn from any category comes from the
// same set.
void RoundWorld::GiveWords(const std::vector<wordInfo>& words) {
    for (Runtime* rt : players_) {
        Services& services = *Engine(*rt)->services;
        for (const WordCategory& category : kWordCategories)
            services.*category.list = words;
    }
}

void RoundWorld::Send(Runtime& from, const std::string& method, RpcTarget target, NetArgs args) {
    With(from, [&] { Game(from)->view()->RPC(method, target, std::move(args)); });
}

}  // namespace pendrix
