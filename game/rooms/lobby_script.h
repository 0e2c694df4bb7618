// The create-game screen: the three settings of a new room (winning score, drawing time, language
// label) and the name it is created under. The chosen values live in the game context, so the
// screen shows the last ones whenever the menu comes back.
#pragma once

#include <string>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class LobbyScript : public Component {
  public:
    static inline PerRuntime<Ref<LobbyScript>> instance;

    // Set with the scene.
    Ref<InputField> txtRoomName;
    Ref<Label> txtWinning1, txtWinning2, txtWinning3, txtWinning4;  // 500, 1000, 1500, 2000
    Ref<Label> txtDrawing1, txtDrawing2, txtDrawing3, txtDrawing4;  // 40, 60, 80, 100
    Ref<Label> txtLang1, txtLang2, txtLang3, txtLang4;              // "EN", "FR", "SP", "AR"
    Color colorSelected{1, 0.78f, 0.2f, 1};
    Color colorUnSelected{1, 1, 1, 1};

    void Awake() override;
    void Start() override;
    void Update() override;

    // Bound to the choice buttons.
    void SetMaxScore(int score);
    void SetDrawingTime(int seconds);
    void SetLanguage(const std::string& language);
    void SetLetterHints(bool on);

    // The typed name when it is longer than 2 characters, else the username and four digits.
    std::string GetRoomName() const;
    void SetSelectedText(Label* selected, Label* other1, Label* other2, Label* other3);
};

// The name a room gets from a typed name, the stored username and a number 1000..9998 that is
// used only when the typed name is too short.
std::string RoomNameFor(const std::string& typed, const std::string& username, int number);

}  // namespace pendrix
