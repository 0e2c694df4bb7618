// Test support: a room of simulated clients on the real relay core (in memory, on one simulated
// clock) with the real web service on loopback, and the hands that play for them: the artist's
// tap on the word-choice panel and a guesser's guess as the guess input sends it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/relay/testing/relay_simulation.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "words/pick_a_word_script.h"

namespace pendrix::api::testing {
class TestService;
}

namespace pendrix {

class RoundWorld {
  public:
    // `apiPort` 0: no web service (the word lists stay empty unless filled by the test).
    explicit RoundWorld(int apiPort, relay::RelaySettings relay = {});
    ~RoundWorld();

    Runtime& AddPlayer(const std::string& name);
    // Every player connected and in the lobby.
    bool Connect();
    // The first player creates the room, the others join; every client creates its player
    // object, and the master client opens the waiting room. Ends when every client sees every
    // player object with its identity.
    bool IntoRoom(const std::string& roomName = "room", const NetProperties& properties = {});
    // Settings on every client (as the waiting room hands them out), the words from the web
    // service, then the master client's play button. Ends when every client runs "Game".
    bool StartGame(int maxRoundScore, int drawingTime);

    void Step();
    void Advance(double seconds);
    bool RunUntil(const std::function<bool()>& done, double limit = 30);

    // The living clients, in the order they were added.
    std::vector<Runtime*> players() const;
    // Drops a client as a crash would (its link ends; the relay tells the others).
    void Remove(Runtime& client);

    // The last lines of every client's log, for failure messages.
    std::string Logs(size_t lastLines = 25) const;

    static Network& Net(Runtime& rt) { return Network::Of(rt); }
    static GameScript* Game(Runtime& rt);
    static GameEngine* Engine(Runtime& rt);
    static NetworkLobby* Lobby(Runtime& rt);
    static PlayerScript* Me(Runtime& rt);
    static int Actor(Runtime& rt);
    // The word-choice panel shown on this client, if any.
    static PickAWordScript* Panel(Runtime& rt);
    Runtime* Master() const;
    Runtime* ClientOf(int actor) const;

    // A guess as the guess input sends it: to the master client, naming the guesser.
    void Guess(Runtime& guesser, const std::string& word);
    // Brings a player's score to `total` with points from the master client, as correct
    // guesses give them (the only points that the other clients believe).
    void SetScore(Runtime& player, int total);
    // Without a web service the word lists stay empty: every category of every client gets
    // these words.
    void GiveWords(const std::vector<wordInfo>& words);
    // Any call through the game controller's view, for forged-call tests.
    void Send(Runtime& from, const std::string& method, RpcTarget target, NetArgs args = {});

    // The artists' hand: given a newly shown panel, the slot to tap, or -1 to leave it (the
    // 15-second fallback then chooses). Runs once per panel.
    std::function<int(const PickAWordScript&)> chooseSlot = [](const PickAWordScript&) {
        return 0;
    };

    RelaySimulation sim;

  private:
    int apiPort_;
    std::vector<Runtime*> players_;
    std::vector<Ref<PickAWordScript>> handled_;
};

// Runs `fn` with `rt` as the current runtime.
template <class F>
auto With(Runtime& rt, F&& fn) {
    Runtime::Scope scope(rt);
    return fn();
}

}  // namespace pendrix
