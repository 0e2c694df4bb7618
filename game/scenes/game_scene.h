// The scene "Game" as a player sees it: the turn header, the row of five player entries, the
// canvas and tool bar for the artist, the picture view, guess field and custom keyboard for the
// guessers, the pop-up layers, the wrong-answer flash and the final scores screen.
//
// Layout at the reference resolution (1334 x 750, origin at the centre): the header across the
// top, the player row under it, and below them the drawing area on the left (the canvas shown at
// 0.8 of its size, the tool bar under it) beside the guess column on the right.
#pragma once

#include <string>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class GameScript;
class InputScript;

inline constexpr const char* kGameScene = "Game";
// The controller's scene view: the same fixed id on every client.
inline constexpr int kGameControllerViewId = 1;

// Registers the scene "Game" (the round engine's templates are registered separately, with
// RegisterRoundTemplates).
void RegisterGameScene(Runtime& runtime);

// What the scene shows beyond the controller's own fields, refreshed every frame: the hint
// spelled out with gaps between its blanks, the guess field's prompt, the custom keyboard that
// follows the field, and the artist's word card.
class GameScreenView : public Component {
  public:
    Ref<Label> txtWordShown;  // shows txtWordPicked, spaced
    Ref<Label> txtArtistWord;
    Ref<InputScript> inputScript;
    Ref<GameObject> customKeyboard;  // holds both keyboard pages
    bool useCustomKeyboard = true;

    void Update() override;

    // "ice-cream" -> "_ _ _ - _ _ _ _ _": one gap between characters, three for a blank.
    static std::string Spaced(const std::string& hint);

  private:
    void FollowField(GameScript& game);
    int keyboardShown_ = -1;
};

}  // namespace pendrix
