/*
 * Builds the objects that round tests need in code rather than from a layout.
 * RegisterRoundTestScenes gives the runtime a builder for each scene name, and the matching one
 * runs when that scene loads. BuildGame creates the controller first, then hangs the header, panel
 * entries, standings and final screen below or beside it and hands the controller a pointer to
 * each. Its scripts therefore find their fields already set once the scene runs.
 */
#include "round/round_test_scenes.h"

#include "audio/sound_manager.h"
#include "ingame/final_score_script.h"
#include "ingame/friend_script.h"
#include "ingame/players_script.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "words/words_script.h"

namespace pendrix {

namespace {

// Puts the component on a child object of its own, so that it can be shown, hidden or scaled apart
// from its parent.
template <class W>
W& AddWidget(Runtime& rt, GameObject& parent, const char* name) {
    GameObject& object = rt.CreateObject(name, &parent);
    return object.AddComponent<W>();
}

FriendScript& AddPanelEntry(Runtime& rt, GameObject& panel, int i) {
    GameObject& object = rt.CreateObject("Friend" + std::to_string(i), &panel);
    // The five entries stand 220 apart around the centre: i = 0 gives -440, i = 2 gives 0 and i =
    // 4 gives 440.
    object.localPosition = {-440.0f + 220.0f * i, 300, 0};
    auto& background = object.AddComponent<Image>();
    auto& entry = object.AddComponent<FriendScript>();
    entry.background = &background;
    entry.txtUsername = &AddWidget<Label>(rt, object, "Name");
    auto& score = AddWidget<Label>(rt, object, "Score");
    entry.txtScore = &score;
    // The tween sits on the label's own object, so it scales the score and leaves the rest of the
    // entry alone.
    auto& pop = score.gameObject().AddComponent<TweenScale>();
    pop.from = {1, 1, 1};
    pop.to = {1.4f, 1.4f, 1};
    pop.duration = 0.2f;
    entry.scoreTween = &pop;
    for (int k = 0; k < 3; ++k)
        entry.PSGuessedTheWord.emplace_back(&AddWidget<ParticleEffect>(rt, object, "Effect"));
    entry.imgGif = &AddWidget<Image>(rt, object, "Gif");
    entry.btnMic = &AddWidget<Button>(rt, object, "Mic");
    entry.positionTween = &object.AddComponent<TweenPosition>();
    // Both ends start at the entry's own place, so a tween played before new ends are set moves
    // nothing.
    entry.positionTween->from = entry.positionTween->to = object.localPosition;
    return entry;
}

// As the real menu does, every load brings new copies of the long-lived objects; the copies
// remove themselves when the first ones are still there.
void BuildMenu(Runtime& rt) {
    CreateGameEngine(rt);
    CreateNetworkLobby(rt);
    rt.CreateObject("SoundManager").AddComponent<SoundManager>();
}

void BuildGame(Runtime& rt) {
    GameObject& root = rt.CreateObject("GameScript");
    auto& view = root.AddComponent<NetworkView>();
    // Each client builds this scene for itself, so the view takes a fixed id that is the same on
    // all of them; calls sent through it then find their counterpart.
    view.sceneViewId = kGameSceneViewId;
    auto& services = root.AddComponent<Services>();
    auto& game = root.AddComponent<GameScript>();
    // Observing the controller makes the view stream the round state through its OnSerializeView.
    view.observed.push_back(&game);
    game.services = &services;

    game.txtCounter = &AddWidget<Label>(rt, root, "Counter");
    game.txtMaxWinningScore = &AddWidget<Label>(rt, root, "MaxWinningScore");
    game.txtNumberOfLetters = &AddWidget<Label>(rt, root, "NumberOfLetters");
    game.txtWordPicked = &AddWidget<Label>(rt, root, "WordPicked");
    game.iconCounter = &AddWidget<Image>(rt, root, "IconCounter");
    game.iconTrophy = &AddWidget<Image>(rt, root, "IconTrophy");
    game.imgFromPlayer = &rt.CreateObject("ImgFromPlayer", &root);
    game.drawingPanel = &rt.CreateObject("DrawingPanel", &root);
    auto& input = AddWidget<InputField>(rt, root, "Input");
    game.txtInput = &input;
    game.inputGameobject = &input.gameObject();
    game.emoticonsCanvas = &rt.CreateObject("Emoticons", &root);
    // Zero height: the canvas exists from the start but shows nothing until it is scaled up.
    game.emoticonsCanvas->localScale = {1, 0, 1};
    auto& hud = AddWidget<Image>(rt, root, "HudEffect");
    hud.gameObject().AddComponent<TweenAlpha>().duration = 0.25f;
    game.imgHudEffect = &hud;

    GameObject& panel = rt.CreateObject("Panel");
    auto& standings = panel.AddComponent<PlayersScript>();
    // The controller and the standings refer to the same five entries in the same order, not to
    // separate sets.
    for (int i = 0; i < 5; ++i) {
        FriendScript& entry = AddPanelEntry(rt, panel, i);
        game.friendScripts.emplace_back(&entry);
        standings.friendScripts.emplace_back(&entry);
    }
    game.playersScript = &standings;

    GameObject& finalScreen = rt.CreateObject("FinalScore");
    auto& finalScore = finalScreen.AddComponent<FinalScoreScript>();
    for (int i = 0; i < 5; ++i)
        finalScore.rankItems.emplace_back(&rt.CreateObject("Row", &finalScreen));
    game.finalScoreScript = &finalScore;

    rt.CreateObject("Words").AddComponent<WordsScript>();
    // The tests look up this object and the next by tag and count or read the banners below them.
    rt.CreateObject("AboveAll").SetTag("AboveAll");
    rt.CreateObject("NotificationCanvas").SetTag("NotificationCanvas");
}

}  // namespace

void RegisterRoundTestScenes(Runtime& runtime) {
    RegisterRoundTemplates(runtime);
    runtime.RegisterScene("Menu", BuildMenu);
    runtime.RegisterScene("RoomOptions", [](Runtime&) {});
    runtime.RegisterScene("Game", BuildGame);
}

}  // namespace pendrix
