// The controller of the scene "Menu": the main screen with the profile header, the play screen
// with the room list, the create-game screen, and the settings, leaderboard and store panels
// that pop up over them.
//
// Screens slide (a position tween on each); panels grow from nothing (a scale tween on each, and
// one on the menu button that opens it). A panel counts as open while its scale is not zero, so
// one that is still shrinking is closed once more by the next panel.
//
// Lifetime: one menu per scene load; everything, the room list included, is rebuilt with each
// load. The handlers that the menu adds to the long-lived web service client are removed when it
// is destroyed, so none outlives it.
//
// The web service is reached with blocking calls (see Services); the invitation link is fetched
// on a thread of its own and its completion resumes on the runtime's thread.
#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"
#include "webservice/records.h"

namespace pendrix {

class LeaderboardScript;
class Services;

class MenuScript : public Component, public NetCallbacks {
  public:
    static inline PerRuntime<Ref<MenuScript>> instance;

    // Set with the scene.
    Ref<GameObject> profileCanvas;
    Ref<GameObject> MenuCanvas;
    Ref<GameObject> PlayCanvas;
    Ref<GameObject> CreateGameCanvas;
    // A second create-game screen for tablets; nothing shows it.
    Ref<GameObject> CreateGameCanvasiPad;
    Ref<GameObject> SettingsCanvas;
    Ref<GameObject> LeaderboardCanvas;
    Ref<GameObject> StoreCanvas;
    Ref<Button> btnSettings;
    Ref<Button> btnLeaderboard;
    Ref<Button> btnStore;
    // Creates the room; usable only while the client is in the lobby.
    Ref<Button> createRoomBtn;
    Ref<InputField> inputUsername;
    Ref<GameObject> enterUsernameObject;
    Ref<Label> txtRank;
    Ref<Label> txtScore;
    Ref<Image> profileImage;
    Ref<LeaderboardScript> leaderboard;

    // The room list: the listed rooms, the container of their rows, the row template and the
    // notice shown when there is none.
    std::vector<NetRoomInfo> rooms;
    Ref<GameObject> scrollContent;
    std::string roomTemplate;
    Ref<GameObject> txtNoRoomsAvailable;
    // The container's size as the rows set it (width of a row, 180 per row).
    Vec2 scrollContentSize{0, 0};

    bool allowSubMenuClick = true;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Start() override;
    void OnDestroy() override;

    // Bound to the controls.
    void GoToPlayCanvas();
    void GoToCreateGameCanvas();
    void BackFromPlayCanvas();
    void BackFromCreateGameCanvas();
    void ShowSettings();
    void ShowLeaderBoard();
    void ShowStore();
    void SendEmail();
    void JoinDiscord();
    // Blocks until the invite's request has its answer or error; its link opens on the next
    // frame. The request runs on a thread of its own, so a test on a simulated clock waits
    // for it here rather than counting frames against it.
    void WaitForInviteRequest();
    void OnCreateRoomButtonClicked();
    void OnJoinRandomButtonClicked();

    void OpenCanvas(GameObject* fromCanvas, GameObject* toCanvas, bool isBack);
    void ActivateButtons();
    void DeActivateButtons();
    void AllowMenuClick();
    // Form encoding for a URL query, with "%20" for a space.
    static std::string MyEscapeURL(const std::string& text);
    // The link SendEmail opens.
    std::string FeedbackMailLink() const;

    // The profile (menu_profile.cpp).
    void SetProfileValues();
    bool IsValidUsername();
    void GetUsernameResult(const std::string& username);
    void checkUsernameResultr(bool ret);
    void UpdateLeaderboard(const std::vector<retUser>& users);
    void UpdateUsername();

    // The room list (menu_rooms.cpp).
    void OnJoinedLobby() override;
    void OnDisconnected(DisconnectCause cause, const std::string& reason) override;
    void OnRoomListUpdate(const std::vector<NetRoomInfo>& changed) override;

  private:
    struct Pending;
    Task FetchInvite(std::string link);
    // A panel's toggle; the two others are closed first.
    void TogglePanel(GameObject* panel, Button* button, bool refreshLeaderboard);
    void ClosePanel(GameObject* panel, Button* button);
    static bool IsOpen(const GameObject* panel);
    Services* services() const;
    void Subscribe();
    void Unsubscribe();

    bool duplicate_ = false;
    bool listening_ = false;
    bool subscribed_ = false;
    // The invite's request, joined when the next one starts or the menu goes (its own deadline
    // bounds the wait).
    std::jthread invite_;
};

// The number of UTF-16 code units of a UTF-8 text (a character above U+FFFF counts two).
size_t Utf16Length(const std::string& utf8);

// A text without the white space at its ends: Unicode's, as the service trims names.
std::string Trimmed(const std::string& text);

}  // namespace pendrix
