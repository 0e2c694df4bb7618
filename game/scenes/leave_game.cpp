/*
 * Lets a player walk out of a running game, by button or by Escape, with a confirmation in
 * between. BuildLeaveGame makes the component, its button and the hidden question and wires the
 * clicks. From then on Ask and Stay just switch the question's active flag, which is also the
 * state that asking() reads, so there is no second flag to keep in step. Leave does the real work,
 * and its order matters: displays first, then the lobby's note, then the room, then the scene.
 */
#include "scenes/leave_game.h"

#include "audio/sound_manager.h"
#include "ingame/final_score_script.h"
#include "platform/multiplayer.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "scenes/game_scene_parts.h"
#include "scenes/scene_kit.h"

namespace pendrix {

using namespace game_look;

void LeaveGame::Update() {
    if (!runtime().input().GetKeyDown(Key::Escape)) return;
    GameScript* game = GameScript::instance->get();
    // No game script, or one without a score screen, gives null here, and Escape falls through to
    // the question.
    FinalScoreScript* final = game ? game->finalScoreScript.get() : nullptr;
    if (final && final->isOnScreen) {
        final->BackToLobby();
        return;
    }
    // Escape toggles: the first press opens the question and the next one closes it.
    if (asking())
        Stay();
    else
        Ask();
}

void LeaveGame::Ask() {
    PlayGameSound(SoundType::Click);
    if (question) question->SetActive(true);
}

void LeaveGame::Stay() {
    PlayGameSound(SoundType::Click);
    if (question) question->SetActive(false);
}

// As the waiting room's leave button does, after taking away this client's pop-ups and
// word choice; the others play on (or end the game if one player is left).
void LeaveGame::Leave() {
    PlayGameSound(SoundType::Click);
    if (GameEngine* engine = GameEngine::instance->get()) engine->destroyDisplays();
    Network& net = Network::Of(runtime());
    // Noted before LeaveRoom, because the note depends on InRoom() still being true.
    if (NetworkLobby* lobby = NetworkLobby::lobby->get(); lobby && net.InRoom())
        lobby->NoteLeavingGame(false);
    if (net.InRoom()) net.LeaveRoom();
    // Loaded even when the client was in no room, so a lost connection cannot keep the player on
    // the game screen.
    runtime().LoadScene("Menu");
}

LeaveGame& BuildLeaveGame(Runtime& rt, GameObject& root) {
    auto& leave = root.AddComponent<LeaveGame>();
    Ref<LeaveGame> self(&leave);
    leave.btnLeave = &kit::MakeButton(rt, "btnLeaveGame", &root, {-598, -350}, {118, 40}, "Leave",
                                      kKeyDark, kText, 20);
    leave.btnLeave->cornerRadius = 12;
    leave.btnLeave->onClick.AddListener([self] {
        if (self) self->Ask();
    });

    // Above the pop-up layer (the word choice, the notices), which stands at 100.
    GameObject& question = kit::Panel(rt, "LeaveQuestion", nullptr, {0, 0});
    question.sortingOrder = 120;
    auto& dim = question.AddComponent<Image>();
    dim.size = {Screen::kReferenceWidth, Screen::kReferenceHeight};
    dim.color = kit::Hex(0x0B0D1F, 0.7f);
    auto& card = kit::MakeImage(rt, "Card", &question, {0, 0}, {560, 260}, kCardBottom, 26);
    GameObject& c = card.gameObject();
    kit::MakeLabel(rt, "Title", &c, {0, 70}, {500, 56}, "Leave this game?", 38, kAccent, true);
    kit::MakeLabel(rt, "Note", &c, {0, 18}, {500, 36}, "Your points of this game are lost.", 22,
                   kSoft);
    auto& stay = kit::MakeButton(rt, "btnStay", &c, {-125, -70}, {210, 70}, "Stay", kAccent,
                                 kAccentText, 30);
    stay.onClick.AddListener([self] {
        if (self) self->Stay();
    });
    auto& go = kit::MakeButton(rt, "btnLeave", &c, {125, -70}, {210, 70}, "Leave",
                               kit::Hex(0xE85D75), kText, 30);
    go.onClick.AddListener([self] {
        if (self) self->Leave();
    });
    question.SetActive(false);
    leave.question = &question;
    return leave;
}

}  // namespace pendrix
