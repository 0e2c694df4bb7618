// The controller of the waiting room (scene "RoomOptions"): who is in the room, the room's
// settings, and the master client's play button. The other clients ask the master client for its
// settings when they arrive (RPCGetSettings); the master client answers all of them at once
// (RPCSendSettings), so every client shows and plays with the master client's values. Until the
// word lists have arrived from the web service it asks for them again every 5 seconds.
//
// Trust: settings are taken only from the current master client and only within the ranges the
// game can play with; anything else is logged and ignored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"

namespace pendrix {

class FriendButton;

// The waiting room's network view: a scene view, so the master client controls it.
inline constexpr int kRoomOptionsViewId = 20;

// What RPCSendSettings may carry.
inline constexpr int kMinWinningScore = 1;
inline constexpr int kMaxWinningScore = 100000;
inline constexpr int kMinDrawingTime = 10;
inline constexpr int kMaxDrawingTime = 600;
inline constexpr size_t kMaxLangLength = 8;

class RoomOptionsScript : public Component, public NetCallbacks {
  public:
    static inline PerRuntime<Ref<RoomOptionsScript>> instance;

    // Set with the scene.
    std::vector<Ref<FriendButton>> friendsList;  // at least 5, one per place in the room
    Ref<Button> btnPlay;
    Ref<Button> btnCancel;
    Ref<Label> txtMaxScore;
    Ref<Label> txtDrawTime;
    Ref<Label> txtEn;
    Ref<Label> txtRoomName;
    Ref<Label> txtPlayersInroom;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Start() override;
    void Update() override;

    void GetRoomOptions();
    void SetPlayerInfo();
    // Bound to the play and leave buttons.
    void OnPlayClicked();
    void OnLeaveClicked();

    void RPCGetSettings();
    void RPCSendSettings(int maxScore, int drawTime, const std::string& lang);

    void OnPlayerEnteredRoom(const NetPlayer& player) override;
    void OnPlayerLeftRoom(const NetPlayer& player) override;

  private:
    Task CheckWord();
    Network& net() const { return Network::Of(runtime()); }

    Ref<NetworkView> view_;
    bool listening_ = false;
};

// The two settings calls on a network view: RPCGetSettings answered by the master client with
// RPCSendSettings to the others, which take the values into the game context. The waiting room
// registers them on its view, and the game screen on its own for a player who joins a running
// game by name and never passes through the waiting room. `applied` runs after the values are
// taken.
void RegisterSettingsCalls(NetworkView& view, std::function<void()> applied = {});

// "En", "Fr", "Sp", "Ar" for the four language codes; "" for any other.
std::string LanguageLabel(const std::string& lang);

}  // namespace pendrix
