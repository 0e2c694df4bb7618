/*
 * Lays out the waiting room and keeps its host-dependent parts in step with the network.
 * BuildRoomOptions creates the widgets, hands them to the scripts on one controller object and
 * connects the buttons. From then on MasterKick and WaitingNote compare the room's state with what
 * is shown on every update, so a change of host or of players needs no event to reach them.
 */
#include "scenes/room_options_scene.h"

#include <cmath>

#include "ingame/friend_button.h"
#include "platform/multiplayer.h"
#include "profile/profile_images.h"
#include "rooms/room_options_script.h"
#include "round/room_feed_events.h"
#include "scenes/feed_view.h"
#include "scenes/scene_kit.h"

namespace pendrix {

namespace {

using kit::Hex;
using namespace kit::palette;

const Color kEntry = Hex(0x363C74);
const Color kLeave = Hex(0xE85D75);
const Color kCrown = Hex(0xFFD54F);

constexpr int kEntries = 5;
constexpr float kEntryHeight = 92;

// A crown of three points over a band, drawn once per scene.
std::shared_ptr<Sprite> PaintCrown() {
    // Three points of 16 pixels each make up the width of 48.
    constexpr int w = 48, h = 36;
    auto texture = std::make_shared<Texture>(w, h);
    const Color32 gold = ToColor32(kCrown);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool band = y < 12;
            int local = x % 16;
            // The height of the point at this column, rising by 3 for each pixel towards the
            // middle. At local = 0 it is 12, level with the band; at 4 it is 24; at 8 it is 36,
            // the full height of the picture.
            int peak = 12 + (8 - (local > 8 ? local - 8 : 8 - local)) * 3;
            bool point = y >= 12 && y < peak;
            texture->SetPixel(x, y, band || point ? gold : Color32{0, 0, 0, 0});
        }
    texture->Apply();
    return Sprite::Create(texture);
}

FriendButton& MakeEntry(Runtime& runtime, GameObject* parent, int index,
                        const std::shared_ptr<Sprite>& crown) {
    // Rows are 100 apart, from 184 down to -216. With the list's own offset of -36 the fifth row
    // lies at -252, exactly where the bots label is placed, so a change here has to move that
    // label too.
    float y = 184 - index * (kEntryHeight + 8);
    auto& background = kit::MakeImage(runtime, "FriendButton" + std::to_string(index + 1), parent,
                                      {0, y}, {480, kEntryHeight}, kEntry, 18);
    GameObject& root = background.gameObject();
    auto& entry = root.AddComponent<FriendButton>();
    // The frame first, so that the picture is drawn over it.
    entry.kingFrame =
        &kit::MakeImage(runtime, "kingFrame", &root, {-186, 0}, {78, 78}, kCrown, 39).gameObject();
    // White, so that the picture a player's stream brings is drawn in its own colours (the
    // colour tints a sprite); the blank face stands in until it arrives.
    entry.profileImage =
        &kit::MakeImage(runtime, "profileImage", &root, {-186, 0}, {68, 68}, {1, 1, 1, 1}, 34);
    entry.profileImage->sprite = DefaultProfileImage();
    auto& king = kit::MakeImage(runtime, "kingImg", &root, {-186, 44}, {40, 30}, {1, 1, 1, 1});
    king.sprite = crown;
    entry.kingImg = &king.gameObject();
    entry.botBadge = &kit::MakeBotBadge(runtime, &root, {-186, -34});
    // From the picture to the row's rounded end.
    entry.txtName =
        &kit::MakeLabel(runtime, "txtName", &root, {10, 0}, {280, 50}, "", 32, kTitle, true);
    entry.txtName->align = TextAlign::Left;
    entry.txtName->ellipsis = true;
    entry.btnKick =
        &kit::MakeButton(runtime, "btnKick", &root, {195, 0}, {60, 60}, "X", kLeave, kTitle, 28);
    entry.btnMute =
        &kit::MakeButton(runtime, "btnMute", &root, {125, 0}, {60, 60}, "", kSoft, kTitle, 24);
    // Called after the fields above have been filled with the row's widgets.
    entry.Setvalues();
    // Rows start hidden, and MasterKick offers no kick button on a hidden row.
    root.SetActive(false);
    return entry;
}

// One of three settings side by side: its caption over its value.
Label& MakeSetting(Runtime& runtime, GameObject* parent, float x, const char* caption,
                   const char* name) {
    kit::MakeLabel(runtime, std::string("caption") + name, parent, {x, 26}, {200, 40}, caption, 24,
                   kSoft);
    return kit::MakeLabel(runtime, name, parent, {x, -24}, {200, 50}, "", 38, kTitle, true);
}

void BuildRoomOptions(Runtime& runtime) {
    EnableUi(runtime);
    auto& root = runtime.CreateObject("RoomOptionsCanvas");
    kit::MakeImage(runtime, "Background", &root, {0, 0},
                   {Screen::kReferenceWidth, Screen::kReferenceHeight}, kBackground);

    auto& controller = runtime.CreateObject("RoomOptions", &root);
    auto& view = controller.AddComponent<NetworkView>();
    view.sceneViewId = kRoomOptionsViewId;
    auto& script = controller.AddComponent<RoomOptionsScript>();

    kit::MakeLabel(runtime, "txtTitle", &root, {0, 320}, {900, 60}, "Waiting room", 44, kSoft);
    script.txtRoomName =
        &kit::MakeLabel(runtime, "txtRoomName", &root, {0, 262}, {1000, 64}, "", 52, kTitle, true);

    auto& players =
        kit::MakeImage(runtime, "PlayersCard", &root, {-345, -40}, {520, 560}, kCard, 28)
            .gameObject();
    kit::MakeLabel(runtime, "captionPlayers", &players, {-100, 246}, {280, 48}, "Players", 32,
                   kSoft)
        .align = TextAlign::Left;
    script.txtPlayersInroom = &kit::MakeLabel(runtime, "txtPlayersInroom", &players, {170, 246},
                                              {140, 48}, "0/5", 36, kAccent, true);
    script.txtPlayersInroom->align = TextAlign::Right;
    // In the last place of the list: bots are announced only while the room waits for players,
    // so that place is free.
    auto& bots = kit::MakeLabel(runtime, "txtBotsJoin", &players, {0, -252}, {480, 60}, "", 30,
                                kAccent, true);
    auto& list = kit::Panel(runtime, "friendsList", &players, {0, -36});
    // Painted once here and shared by the five rows.
    std::shared_ptr<Sprite> crown = PaintCrown();
    for (int i = 0; i < kEntries; ++i)
        script.friendsList.push_back(&MakeEntry(runtime, &list, i, crown));

    auto& settings =
        kit::MakeImage(runtime, "SettingsCard", &root, {300, 150}, {620, 130}, kCard, 28)
            .gameObject();
    script.txtMaxScore = &MakeSetting(runtime, &settings, -200, "Winning score", "txtMaxScore");
    script.txtDrawTime = &MakeSetting(runtime, &settings, 0, "Drawing time (s)", "txtDrawTime");
    script.txtEn = &MakeSetting(runtime, &settings, 200, "Language", "txtEn");

    // Everyone talks while the room waits.
    BuildFeedView(runtime, root, {300, -105}, {620, 330}, [] { return true; });
    controller.AddComponent<RoomFeedEvents>();

    script.btnPlay = &kit::MakeButton(runtime, "btnPlay", &root, {420, -322}, {280, 80}, "Play",
                                      kAccent, kAccentText, 40);
    script.btnCancel = &kit::MakeButton(runtime, "btnCancel", &root, {130, -322}, {200, 64},
                                        "Leave", kLeave, kTitle, 30);
    // While this button is hidden, Escape does nothing either: WaitingNote checks that it is
    // visible before clicking it.
    script.btnCancel->gameObject().SetActive(false);

    auto& kick = controller.AddComponent<MasterKick>();
    // The same rows as the script's, in the same order, so both work on one set of entries.
    for (auto& entry : script.friendsList)
        kick.entries.push_back(entry);
    auto& note = controller.AddComponent<WaitingNote>();
    note.btnPlay = script.btnPlay;
    note.btnLeave = script.btnCancel;
    note.txtNote = &kit::MakeLabel(runtime, "txtWaitingFor", &root, {420, -322}, {360, 80}, "", 24,
                                   kSoft, true);
    note.txtNote->wrap = true;
    note.txtBots = &bots;

    // The handlers hold a Ref and test it, so a click that comes after the script is gone does
    // nothing.
    Ref<RoomOptionsScript> self(&script);
    script.btnPlay->onClick.AddListener([self] {
        if (self) self->OnPlayClicked();
    });
    script.btnCancel->onClick.AddListener([self] {
        if (self) self->OnLeaveClicked();
    });
}

}  // namespace

// Connects each kick button once. The player is read from userIndex at the click, not here,
// because a row can stand for someone else by then. The host role is also checked again at the
// click, since it may have moved after the button was last shown.
void MasterKick::Start() {
    for (const Ref<FriendButton>& entry : entries) {
        if (!entry || !entry->btnKick) continue;
        Ref<FriendButton> self = entry;
        entry->btnKick->onClick.AddListener([self] {
            if (!self) return;
            Network& net = Network::Of(self->runtime());
            if (net.IsMasterClient()) net.RemovePlayer(self->userIndex);
        });
    }
}

void MasterKick::Update() {
    Network& net = Network::Of(runtime());
    const NetPlayer* me = net.LocalPlayer();
    bool master = net.IsMasterClient();
    for (const Ref<FriendButton>& entry : entries) {
        if (!entry || !entry->btnKick) continue;
        // Only the host sees kick buttons, never on the own row and never on an empty one. If the
        // local player is unknown, none are shown.
        bool show =
            master && me && entry->userIndex != me->actorNumber && entry->gameObject().activeSelf();
        GameObject& kick = entry->btnKick->gameObject();
        if (kick.activeSelf() != show) kick.SetActive(show);
    }
}

// Picks the note by role: a guest reads whom the room is waiting for, a host alone in the room
// reads that a second player is missing, and a host with company gets an empty note. The play
// button is there for the host alone.
void WaitingNote::Update() {
    Network& net = Network::Of(runtime());
    const NetRoom* room = net.CurrentRoom();
    if (!room || !txtNote) return;
    const bool master = net.IsMasterClient();
    const NetPlayer* host = net.MasterClient();
    // Stays empty unless a case below fills it, which also clears a note that no longer applies,
    // as when the second player joins.
    std::string note;
    if (!master)
        note = "Waiting for " + (host ? host->nickName : std::string("the host")) + " to start";
    if (btnPlay && btnPlay->gameObject().activeSelf() != master)
        btnPlay->gameObject().SetActive(master);
    if (master && room->playerCount() < 2) note = "Waiting for a second player";
    if (txtNote->text != note) txtNote->text = note;
    ShowBots(*room);
    // With the play button there, the master's note sits above it; the others have no play
    // button, and their note takes its place, under the chat field.
    float y = master ? -140.0f : -322.0f;
    if (txtNote->gameObject().localPosition.y != y) txtNote->gameObject().localPosition.y = y;
    // Escape goes through the button's own click, so it leaves in the same way as a tap on it.
    if (runtime().input().GetKeyDown(Key::Escape) && btnLeave &&
        btnLeave->gameObject().activeInHierarchy())
        btnLeave->Click();
}

// Shows the countdown only while a join time is set, still ahead, and the room has a free place;
// otherwise the text is emptied. With botsJoinAt at 30 and the clock at 25.4, 4.6 seconds are left
// and the label says "Bots join in 5 s".
void WaitingNote::ShowBots(const NetRoom& room) {
    if (!txtBots) return;
    std::string text;
    double left = room.botsJoinAt - runtime().time();
    if (room.botsJoinAt > 0 && left > 0 && room.playerCount() < room.maxPlayers)
        text = "Bots join in " + std::to_string(static_cast<int>(std::ceil(left))) + " s";
    if (txtBots->text == text) return;
    // Logged only when the label goes from empty to filled, so a countdown leaves one line and not
    // one for each second.
    if (txtBots->text.empty()) runtime().log().Line("The waiting room shows \"" + text + "\"");
    txtBots->text = text;
}

// The builder is local to this file, so other code reaches the scene only through this
// registration and the scene's name.
void RegisterRoomOptionsScene(Runtime& runtime) {
    runtime.RegisterScene(kRoomOptionsScene, BuildRoomOptions);
}

}  // namespace pendrix
