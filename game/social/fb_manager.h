// FBManager: the game's side of the social network. It starts the social client with the menu,
// logs the player in with read permissions, puts the player's name and id into the game context
// and proposes the first name as username, opens the invite and share dialogs, and lists the
// player's friends who play the game.
//
// It lives in the scene "Menu" and is made again with each load of it; the social client (its
// login state, the token) belongs to the runtime and outlasts it. Every reply comes back on the
// runtime's thread in a later frame; one that finds its manager gone goes to the menu's new one,
// or is dropped when there is none. With no social app configured the manager does nothing at
// all, and the menu shows none of its buttons.
#pragma once

#include "platform/engine.h"
#include "platform/social.h"
#include "platform/toolkit.h"

namespace pendrix {

class FBManager : public Component {
  public:
    // The names of the player's friends who play the game.
    Ref<Label> FriendsText;
    // Shows the code to confirm on the network's page while a login waits for it.
    Ref<Label> txtLoginCode;

    void Awake() override;
    void OnDestroy() override;

    // Bound to the menu's buttons.
    void FacebookGameRequest();
    void FBShare();
    void GetFriendsPlayingThisGame();

    void SetInit();
    void FBLogin();
    void AuthCallBack(const SocialResult& result);
    void FetchFBProfile();
    void FetchProfileCallback(const SocialResult& result);

  private:
    // A callback for this manager, or for the menu's next one when this one is gone by then.
    SocialCallback Bound(void (FBManager::*member)(const SocialResult&));
    void ShowLoginCode(const std::string& userCode, const std::string& page);
    SocialSdk& sdk() const { return SocialSdk::Of(runtime()); }
    bool on_ = false;
};

}  // namespace pendrix
