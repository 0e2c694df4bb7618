// The room list of the play screen: the menu's copy of the lobby's rooms, merged from each
// update, and one row per room rebuilt after every update.
#include <algorithm>

#include "chat/hidden_words.h"
#include "frontend/menu_script.h"
#include "profile/profile_images.h"
#include "rooms/network_lobby.h"
#include "rooms/room_button.h"
#include "round/game_engine.h"
#include "round/game_script.h"

namespace pendrix {

namespace {

constexpr float kRowPitch = 180;
constexpr float kFirstRowY = -60;

// A listed value as text; a room made without it (another client's version) shows a dash.
std::string Listed(const NetRoomInfo& room, const char* key) {
    auto it = room.customProperties.find(key);
    return it == room.customProperties.end() ? "-" : NetValueToString(it->second);
}

// The room picture's number; 0 (the neutral picture) when it is absent or not a number.
int PictureNumber(const NetRoomInfo& room) {
    auto it = room.customProperties.find("roomImg");
    if (it == room.customProperties.end()) return 0;
    std::string text = NetValueToString(it->second);
    if (text.empty() || text.size() > 9) return 0;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

void MenuScript::OnJoinedLobby() {
    ActivateButtons();
}

void MenuScript::OnDisconnected(DisconnectCause, const std::string&) {
    DeActivateButtons();
}

void MenuScript::OnRoomListUpdate(const std::vector<NetRoomInfo>& changed) {
    LogLine("Room List Updated");
    if (scrollContent) {
        // A copy: outside a frame a destruction applies at once and changes the list.
        const std::vector<GameObject*> rows = scrollContent->children();
        for (GameObject* child : rows)
            if (child->GetComponent<RoomButton>()) runtime().Destroy(*child);
    }
    for (const NetRoomInfo& entry : changed) {
        std::erase_if(rooms, [&](const NetRoomInfo& r) { return r.name == entry.name; });
        NetworkLobby* lobby = NetworkLobby::lobby->get();
        if (!entry.removedFromList && !(lobby && lobby->WasRemovedFrom(entry.name)))
            rooms.push_back(entry);
    }
    static const std::vector<std::shared_ptr<Sprite>> kNone;
    GameEngine* engine = GameEngine::instance->get();
    const auto& pictures = engine ? engine->profileImages : kNone;
    for (size_t i = 0; i < rooms.size() && scrollContent; ++i) {
        const NetRoomInfo& room = rooms[i];
        GameObject* row = runtime().Instantiate(roomTemplate, scrollContent.get());
        if (!row) break;
        auto* rowWidget = row->GetComponent<Widget>();
        scrollContentSize = {rowWidget ? rowWidget->size.x : 0, kRowPitch * (i + 1)};
        row->localPosition = {0, kFirstRowY - kRowPitch * i, 1};
        auto* button = row->GetComponent<RoomButton>();
        if (!button) continue;
        button->roomInfo = room;
        // Shown with the room's hidden words masked; the join still uses the name itself.
        if (button->txtName) button->txtName->text = HideWords(room.name);
        if (button->txtNumber)
            button->txtNumber->text =
                std::to_string(room.playerCount) + "/" + std::to_string(room.maxPlayers);
        if (button->txtLang) button->txtLang->text = Listed(room, "Lang");
        if (button->roomImage)
            button->roomImage->sprite = ProfilePicture(pictures, PictureNumber(room));
        if (button->txtScore) button->txtScore->text = Listed(room, "Score");
        if (button->txttime) button->txttime->text = Listed(room, "Time");
        if (button->tagHints) {
            auto hints = room.customProperties.find(kLetterHintsProperty);
            bool on =
                hints != room.customProperties.end() && NetValueToString(hints->second) == "1";
            button->tagHints->SetActive(on);
            // The tag takes the end of the name's line; the name keeps its left edge.
            if (on && button->txtName) {
                Label& name = *button->txtName;
                float left = name.gameObject().localPosition.x - name.size.x / 2;
                name.size.x = std::min(name.size.x, 300.0f);
                name.gameObject().localPosition.x = left + name.size.x / 2;
            }
        }
        std::string table;
        for (const auto& [key, value] : room.customProperties)
            table += (table.empty() ? "" : ", ") + key + "=" + NetValueToString(value);
        LogLine("{" + table + "} " + room.name);
    }
    if (txtNoRoomsAvailable) txtNoRoomsAvailable->SetActive(rooms.empty());
}

}  // namespace pendrix
