// The social column of the main screen: invite, share and the friends who play, with the login
// code while a login waits and the friends' names below. It exists only when a social app is
// configured; otherwise the main screen has no trace of it.
#include "scenes/menu_scene_parts.h"
#include "social/fb_manager.h"

namespace pendrix::menu_look {

namespace {
using namespace kit::palette;
// The network's own blue, as its guidelines ask of buttons that lead to it.
constexpr Color kSocialBlue = Hex(0x1877F2);
}  // namespace

void BuildSocialColumn(Runtime& rt, GameObject& screen) {
    if (!SocialSdk::Configured(rt)) return;
    GameObject& column = kit::Panel(rt, "Social", &screen, {488, 0});
    FBManager& fb = column.AddComponent<FBManager>();
    Ref<FBManager> manager(&fb);
    struct Entry {
        const char* name;
        const char* caption;
        float y;
        void (FBManager::*op)();
    };
    const Entry entries[] = {
        {"btnInvite", "Invite friends", 96, &FBManager::FacebookGameRequest},
        {"btnShare", "Share", 8, &FBManager::FBShare},
        {"btnFriends", "Friends who play", -80, &FBManager::GetFriendsPlayingThisGame},
    };
    for (const Entry& e : entries) {
        Button& button = kit::MakeButton(rt, e.name, &column, {0, e.y}, {300, 72}, e.caption,
                                         kSocialBlue, kTitle, 28);
        button.onClick.AddListener([manager, op = e.op] {
            if (FBManager* m = manager.get()) (m->*op)();
        });
    }
    fb.txtLoginCode =
        &kit::MakeLabel(rt, "txtLoginCode", &column, {0, 172}, {330, 64}, "", 22, kAccent, true);
    fb.txtLoginCode->wrap = true;
    fb.FriendsText =
        &kit::MakeLabel(rt, "FriendsText", &column, {0, -172}, {300, 96}, "", 26, kNameText);
    fb.FriendsText->wrap = true;
}

}  // namespace pendrix::menu_look
