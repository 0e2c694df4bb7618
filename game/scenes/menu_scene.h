// The start-up scene "Loader" and the scene "Menu" as a player sees them.
//
// Layout at the reference resolution (1334 x 750, origin at the centre). Main screen: the profile
// header at the top left, the title, the big play button, and a row of three round buttons
// (settings, leaderboard, pictures) along the bottom. Play screen: the room list on the left,
// "Create game" and "Quick play" on the right. Create-game screen: the room name and the three
// rows of choices over the create button. The three panels pop up above the button row, so the
// button of another panel stays within reach; the username panel of a first start covers it all.
#pragma once

#include <string>

#include "frontend/loader_script.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"

namespace pendrix {

inline constexpr const char* kLoaderScene = "Loader";
inline constexpr const char* kRoomRowTemplate = "RoomButton";
inline constexpr const char* kLeaderboardEntryTemplate = "LeaderboardEntry";
// A leaderboard row (5 units apart): five in the view.
inline constexpr float kLeaderboardRowHeight = 74;

// Registers "Loader" and "Menu". With a room name the menu joins that room by itself once the
// client is in the lobby and has a name (once per run; later the room list serves).
void RegisterMenuScenes(Runtime& runtime, const std::string& joinRoom = {});

// What a client needs for a game: the round engine's templates and the scenes "Loader", "Menu",
// "RoomOptions" and "Game".
void RegisterGameScenes(Runtime& runtime, const std::string& joinRoom = {});

// The shortcut behind `pendrix --join ROOM`: joins the room of that name (never a random one in
// its place), retrying every two seconds until it exists; the first failure is told in a message.
class JoinRoomOnce : public Component, public NetCallbacks {
  public:
    std::string roomName;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnJoinRoomFailed(int code, const std::string& message) override;

  private:
    double nextTry_ = 0;
    bool told_ = false;
};

// Escape in the menu: closes the message box on top, else the open panel (settings,
// leaderboard, store), else goes back one screen (create-game to play, play to main).
class MenuEscape : public Component {
  public:
    void Update() override;
};

// The selected look of a choice on the create-game screen: the chip under a label is lit while
// the label wears the screen's selected colour.
class ChoiceChip : public Component {
  public:
    Ref<Widget> chip;
    Ref<Label> label;
    Color selectedText;
    Color lit, unlit;
    void Update() override;
};

// A glow that follows the finger (a SwipeTrail on the same object) and fades once it lifts.
class TrailGlow : public Component {
  public:
    void Update() override;
};

// The loader's bar, filled over the two seconds before the menu.
class LoaderBar : public Component {
  public:
    Ref<Image> fill;
    float width = 0;
    void Update() override;

  private:
    double started_ = -1;
};

}  // namespace pendrix
