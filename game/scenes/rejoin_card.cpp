/*
 * Shows or hides the card by asking the lobby on every update whether a rejoin is possible, and
 * fills in the room and the countdown while it is. The component is added to the screen, not to
 * the card, so hiding the card does not stop the updates that must show it again.
 */
#include "scenes/rejoin_card.h"

#include <cmath>
#include <cstdio>

#include "rooms/network_lobby.h"
#include "scenes/menu_scene_parts.h"
#include "scenes/scene_kit.h"

namespace pendrix {

void RejoinCard::Update() {
    NetworkLobby* lobby = NetworkLobby::lobby->get();
    bool show = lobby && lobby->CanRejoin();
    if (card && card->activeSelf() != show) card->SetActive(show);
    if (!show) return;
    if (txtRoom) txtRoom->text = lobby->RejoinRoomName();
    if (txtTimeLeft) {
        // Rounded up, so 61.2 seconds reads "1:02 left" and "0:00" does not appear while any time
        // remains.
        int left = static_cast<int>(std::ceil(lobby->rejoinSecondsLeft()));
        char text[32];
        std::snprintf(text, sizeof text, "%d:%02d left", left / 60, left % 60);
        txtTimeLeft->text = text;
    }
}

void BuildRejoinCard(Runtime& rt, GameObject& screen) {
    using namespace kit::palette;
    Image& back = menu_look::Card(rt, "RejoinCard", &screen, {-470, -88}, {330, 190});
    GameObject& card = back.gameObject();
    auto& view = screen.AddComponent<RejoinCard>();
    view.card = &card;
    kit::MakeLabel(rt, "Title", &card, {0, 62}, {300, 34}, "Your game is still on", 24, kSoft);
    view.txtRoom = &kit::MakeLabel(rt, "txtRoom", &card, {0, 22}, {300, 40}, "", 30, kTitle, true);
    view.txtRoom->ellipsis = true;
    view.txtTimeLeft =
        &kit::MakeLabel(rt, "txtTimeLeft", &card, {0, -12}, {300, 28}, "", 20, kSoft);
    Button& rejoin = kit::MakeButton(rt, "btnRejoin", &card, {0, -56}, {220, 56}, "Rejoin", kAccent,
                                     kAccentText, 30);
    rejoin.onClick.AddListener([] {
        // The lobby is looked up at the click, not kept from the build, and may be absent by then.
        if (NetworkLobby* lobby = NetworkLobby::lobby->get()) lobby->Rejoin();
    });
    card.SetActive(false);
}

}  // namespace pendrix
