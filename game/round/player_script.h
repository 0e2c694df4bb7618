// Each player's networked object, one copy on every client. The owner's copy is the single
// writer of the player's identity, score and flags (its state stream); every copy links itself
// to the entries that show its player (the waiting room's list, the game's panel) and keeps them
// up to date, and plays the announcement when its player scores.
//
// Trust: a copy believes its owner's stream only while the streamed actor number and user ID
// agree with what the relay says about the object's owner, and a score announcement only from
// that owner.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "calls/remote_calls.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/voice.h"

namespace pendrix {

inline constexpr const char* kNoMicrophoneText = "No microphone found: the others cannot hear you";
inline constexpr const char* kNoVoiceRoomText = "Voice chat is not connected: try again soon";

class FriendScript;
class FriendButton;

class PlayerScript : public Component, public NetCallbacks, public NetStreamObserver {
  public:
    std::string username;
    int profileImageID = 0;
    std::string userID;
    int userIndex = 0;
    int score = 0;
    Ref<FriendScript> friendScript;
    Ref<FriendButton> friendButton;
    bool isKing = false;
    bool didGuessRoundWord = false;
    bool isMuted = true;
    Ref<Speaker> speaker;
    // Another player's voice silenced on this client (by its entry's toggle); not streamed.
    bool silencedHere = false;
    // Shown with a "BOT" badge; said by the owner alone (RPCIsBot), and it gains nothing.
    bool isBot = false;
    // Set with the object's template.
    std::string notificationTemplate;
    Ref<GameObject> notificationCanvas;

    // The waiting room's player list while the waiting room is open, published by its
    // controller; unset (or empty) elsewhere.
    static inline PerRuntime<std::function<std::vector<FriendButton*>()>> waitingRoomEntries;
    // This client is a bot's: its own player object says so to every client.
    static inline PerRuntime<bool> playsAsBot;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    // PlayEmoji(ID) on this player's panel entry, if it has one.
    void PlayEmoji(int ID);
    void Start() override;
    void Update() override;

    void FindMyDisplay();
    // Own player: switches the microphone's transmission (it stays off while no voice room or
    // microphone is there); another player: silences that player's speaker here.
    void Mute(bool shouldMute);
    void FindMySpeaker();
    // What the entries' microphone images show.
    bool ShownMuted() const { return isMuted || silencedHere; }
    // Tells the player why the own microphone stays off (kNoMicrophoneText, kNoVoiceRoomText).
    void SayMicrophoneIsOff();
    void AddScore(int scoreToAdd);
    void ShowPrevHint(const std::string& prevWord, int userIDX);
    void RPCAnimateScore(int scoreToAdd, int randAnimIndex);
    // Believed only from the object's owner.
    void On(calls::RPCAnimateScore, const RpcCall& c, int32_t scoreToAdd, int32_t randAnimIndex);
    // A chat line of this object's owner (round/room_chat.h).
    void On(calls::RPCChat, const RpcCall& c, std::string text);
    // Believed only from the object's owner.
    void On(calls::RPCIsBot, const RpcCall& c);

    void OnPlayerEnteredRoom(const NetPlayer& player) override;
    void OnPlayerLeftRoom(const NetPlayer& player) override;
    void OnSerializeView(NetStream& stream, int senderActor) override;

    bool IsMine() const;
    NetworkView* view() const { return view_.get(); }

  private:
    Task AnimateScore(int scoreToAdd, int randAnimIndex);
    void FollowVoice();
    void LinkGamePanel();
    void LinkWaitingRoom(const std::vector<FriendButton*>& entries);
    GameObject* CreateNotification(const std::string& parentTag, const std::string& text);

    Ref<NetworkView> view_;
    bool listening_ = false;
    bool warnedStream_ = false;
};

// The objects tagged "Player" that carry a player object, in turn order (by network view id,
// which the relay hands out in creation order: the same order on every client).
std::vector<GameObject*> FindPlayerObjects(Runtime& runtime);

inline constexpr const char* kNetworkPlayerTemplate = "NetworkPlayer";

// Everything the round engine creates from templates: the player object "NetworkPlayer", the
// notification banner, the word-choice panel and the message boxes. The app, the bots and the
// tests call it on every runtime.
void RegisterRoundTemplates(Runtime& runtime);

}  // namespace pendrix
