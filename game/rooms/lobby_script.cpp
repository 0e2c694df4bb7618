/*
 * Holds the choices of the create-game screen, with the game engine object as their only store.
 * The choice buttons write into that object through the setters, and Update reads score, time and
 * language back each frame to colour the labels, so no selection is kept here that could drift
 * from the real values. Whatever else changes those three values therefore shows on the screen
 * too. The room name is worked out separately, on request, from the typed text, the stored
 * username and a random number.
 */
#include "rooms/lobby_script.h"

#include "platform/multiplayer.h"
#include "round/game_engine.h"
#include "text/utf8.h"
#include "words/game_random.h"

namespace pendrix {

// With username "Den" and number 4821, "abc" is kept as typed, while "ab" or an empty field gives
// "Den4821".
std::string RoomNameFor(const std::string& typed, const std::string& username, int number) {
    // Counted in characters (16-bit units), not bytes: as the player sees the typed name.
    if (text::Utf16Length(typed) > 2) return typed;
    return username + std::to_string(number);
}

void LobbyScript::Awake() {
    instance = this;
    // The option starts off on every visit of the screen, as its chips show.
    if (GameEngine* engine = GameEngine::instance->get()) engine->letterHints = false;
}

// A master client still in a room (the menu shown over a running room) starts from the defaults.
void LobbyScript::Start() {
    Network& net = Network::Of(runtime());
    GameEngine* engine = GameEngine::instance->get();
    if (engine && net.InRoom() && net.IsMasterClient()) {
        // Only score and time go back to defaults; the language keeps its last value. Update then
        // moves the highlight to match.
        engine->MaxRoundScore = 1000;
        engine->DrawingTime = 60;
    }
}

void LobbyScript::Update() {
    GameEngine* engine = GameEngine::instance->get();
    if (!engine) return;
    switch (engine->MaxRoundScore) {
        case 500:
            SetSelectedText(txtWinning1.get(), txtWinning2.get(), txtWinning3.get(),
                            txtWinning4.get());
            break;
        case 1000:
            SetSelectedText(txtWinning2.get(), txtWinning1.get(), txtWinning3.get(),
                            txtWinning4.get());
            break;
        case 1500:
            SetSelectedText(txtWinning3.get(), txtWinning1.get(), txtWinning2.get(),
                            txtWinning4.get());
            break;
        case 2000:
            SetSelectedText(txtWinning4.get(), txtWinning1.get(), txtWinning2.get(),
                            txtWinning3.get());
            break;
        // A score outside the four choices recolours nothing, so the labels keep the colours they
        // had.
        default:
            break;
    }
    switch (engine->DrawingTime) {
        case 40:
            SetSelectedText(txtDrawing1.get(), txtDrawing2.get(), txtDrawing3.get(),
                            txtDrawing4.get());
            break;
        case 60:
            SetSelectedText(txtDrawing2.get(), txtDrawing1.get(), txtDrawing3.get(),
                            txtDrawing4.get());
            break;
        case 80:
            SetSelectedText(txtDrawing3.get(), txtDrawing1.get(), txtDrawing2.get(),
                            txtDrawing4.get());
            break;
        case 100:
            SetSelectedText(txtDrawing4.get(), txtDrawing1.get(), txtDrawing2.get(),
                            txtDrawing3.get());
            break;
        default:
            break;
    }
    const std::string& lang = engine->lang;
    if (lang == "EN")
        SetSelectedText(txtLang1.get(), txtLang2.get(), txtLang3.get(), txtLang4.get());
    else if (lang == "FR")
        SetSelectedText(txtLang2.get(), txtLang1.get(), txtLang3.get(), txtLang4.get());
    else if (lang == "SP")
        SetSelectedText(txtLang3.get(), txtLang1.get(), txtLang2.get(), txtLang4.get());
    else if (lang == "AR")
        SetSelectedText(txtLang4.get(), txtLang1.get(), txtLang2.get(), txtLang3.get());
}

// The highlight is left to Update. With no engine the choice is dropped.
void LobbyScript::SetMaxScore(int score) {
    if (GameEngine* engine = GameEngine::instance->get()) engine->MaxRoundScore = score;
}

void LobbyScript::SetDrawingTime(int seconds) {
    if (GameEngine* engine = GameEngine::instance->get()) engine->DrawingTime = seconds;
}

void LobbyScript::SetLanguage(const std::string& language) {
    if (GameEngine* engine = GameEngine::instance->get()) engine->lang = language;
}

void LobbyScript::SetLetterHints(bool on) {
    if (GameEngine* engine = GameEngine::instance->get()) engine->letterHints = on;
}

// The number is drawn on every call, even when the typed name wins, so two calls with a short name
// can give different results: call once and keep the name.
std::string LobbyScript::GetRoomName() const {
    std::string typed = txtRoomName ? txtRoomName->text : std::string();
    return RoomNameFor(typed, runtime().prefs().GetString("Username"),
                       GameRandom::Current().Range(1000, 9999));
}

// The others are coloured last, so a label passed in both roles would end up unselected. Null
// labels are skipped.
void LobbyScript::SetSelectedText(Label* selected, Label* other1, Label* other2, Label* other3) {
    if (selected) selected->color = colorSelected;
    for (Label* other : {other1, other2, other3})
        if (other) other->color = colorUnSelected;
}

}  // namespace pendrix
