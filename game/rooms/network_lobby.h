// The one long-lived owner of the link to the multiplayer service, and the pop-up layer of the
// whole game (message boxes, the word-choice panel).
//
// Lifetime: created with the menu scene and kept across every scene load; a copy created by
// loading the menu again removes itself. The pop-up layer sits under this object, so boxes
// survive scene changes too.
//
// Connection policy: connect one second after start; join the lobby on every connection; every
// disconnection notice schedules exactly one new attempt one second later (a failed attempt
// is reported as a disconnection, so this retries once a second until it succeeds), shows the
// "Reconnecting..." box once, and sends the player back to the menu from a room's scenes.
//
// The room operations (creating, joining, the player object) live beside this file, and so does
// the way back into a running game (network_lobby_rejoin.cpp): a player who leaves one, or whose
// link ends in one, may take its place back with the relay's pass for kRejoinWindowSeconds; a
// link that comes back takes it back at once, a player who left sees a card on the menu.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "words/words_script.h"

namespace pendrix {

class MessageBoxScript;
class PickAWordScript;

class NetworkLobby : public Component, public NetCallbacks {
  public:
    static inline PerRuntime<Ref<NetworkLobby>> lobby;

    // Set with the scene.
    std::string pickAWordTemplate;
    std::string messageTemplate;
    Ref<GameObject> infoMessageParent;
    std::string infoTemplate;
    Color disconnectBGColor{0.55f, 0.11f, 0.11f, 0.95f};

    // The reconnecting box while it is shown.
    Ref<GameObject> disconnectedPanel;
    // The word-choice panel currently shown.
    Ref<PickAWordScript> clone;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Start() override;

    void JoinToLobby();
    void Reconnect();
    void ShowInfoMessage(const std::string& text);
    GameObject* ShowInfo(const std::string& text);
    GameObject* ShowInfoDisconnect(const std::string& text);

    void ShowPickAWord(const OfferedWords& words, const OfferedMultipliers& multi);
    void PickArandomWord();

    void OnConnectedToMaster() override;
    void OnJoinedLobby() override;
    void OnDisconnected(DisconnectCause cause, const std::string& reason) override;

    // Rooms (network_lobby_rooms.cpp).
    void CreateRoom(const std::string& roomName, const std::string& lang, int profileImageID,
                    int score, int time);
    void OnJoinRandomClicked();
    void OnJoinRoom(const NetRoomInfo& roomInfo);
    // A join of the room the player named: its failure is reported as it is, with no random
    // room in its place (that stand-in serves a tap on a room-list entry that just filled up).
    void JoinNamedRoom(const std::string& roomName);
    void CreatePlayer();
    void OnCreatedRoom() override;
    void OnCreateRoomFailed(int code, const std::string& message) override;
    void OnJoinedRoom() override;
    void OnLeftRoom() override;
    void OnJoinRoomFailed(int code, const std::string& message) override;
    void OnJoinRandomFailed(int code, const std::string& message) override;

    bool isDuplicate() const { return duplicate_; }

    // Another game after the final scores (network_lobby_again.cpp): every player of the
    // finished room who presses "Play again" heads for the room named NextRoomName(finished);
    // the first to get there creates it with the finished game's settings, the others join it.
    // `hints`: the finished room's letter hints (its property, which the waiting room's other
    // settings do not carry to every client).
    void PlayAgain(const std::string& finishedRoom, bool hints);
    // The room being headed for, empty when none.
    std::string playAgainRoom() const { return again_ ? again_->room : std::string(); }
    void Update() override;

    // Getting back into a running game (network_lobby_rejoin.cpp).
    static constexpr double kRejoinWindowSeconds = 180;
    // The local player leaves a running game (the leave button), or its link ended in one.
    void NoteLeavingGame(bool linkLost);
    bool CanRejoin() const;
    double rejoinSecondsLeft() const;
    // The room that CanRejoin would take the player back into.
    std::string RejoinRoomName() const;
    void Rejoin();
    void OnRemovedFromRoom(const std::string& room) override;
    // The rooms this client was taken out of in this run: not listed, not joined again. The
    // relay keeps the removed player's connection out; this keeps a new connection from
    // walking back in from the room list.
    bool WasRemovedFrom(const std::string& room) const;

  private:
    struct PlayAgainTrip {
        std::string room;
        std::string lang;
        int score = 0;
        int time = 0;
        bool hints = false;
        bool asked = false;  // a join or create request is out
        int tries = 0;
    };
    std::optional<PlayAgainTrip> again_;
    // Failure notices of the trip: true when they were its own.
    bool PlayAgainJoinFailed(int code);
    bool PlayAgainCreateFailed(int code);

    Task ConnectToServer();
    GameObject* CreateBox(const std::string& templateName, const std::string& text);
    Network& net() const { return Network::Of(runtime()); }

    bool duplicate_ = false;
    bool listening_ = false;
    bool namedJoin_ = false;
    std::optional<NetRejoinPass> rejoinPass_;
    std::vector<std::string> removedFrom_;
    double rejoinUntil_ = 0;
    bool rejoinAtOnce_ = false;
    bool rejoining_ = false;
    // After a join: the way back has served, or the player is in another room.
    void ForgetRejoin();
    // After a failed join: whether it was the way back (which then is gone).
    bool RejoinFailed();
};

// The room after `finished` in a run of games with the same people: "Den" -> "Den 2" -> "Den 3",
// within the relay's bound on names (the base is cut at a character boundary).
std::string NextRoomName(const std::string& finished);

// The message box templates and the pop-up layer's default look.
inline constexpr const char* kMessageBoxTemplate = "MessageBox";
inline constexpr const char* kInfoBoxTemplate = "InfoBox";
void RegisterLobbyTemplates(Runtime& runtime);

// A NetworkLobby object with its pop-up layer, as the menu scene holds it.
NetworkLobby& CreateNetworkLobby(Runtime& runtime);

}  // namespace pendrix
