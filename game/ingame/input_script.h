// The game's own on-screen keyboard for the guess field: a letter page (letters, delete, send
// and the switch) and an emoticon page, swapped by two scale tweens. Phones type with their own
// keyboard, so there the letter page starts hidden; everywhere else it is shown.
#pragma once

#include <functional>
#include <string>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class InputScript : public Component {
  public:
    Ref<InputField> txtInput;
    // Each carries a TweenScale: played forward the emoticon page takes the letters' place,
    // in reverse the letters come back.
    Ref<GameObject> keyboard;
    Ref<GameObject> keyboardEmoji;

    void Awake() override;
    void Start() override;

    void AddLetter(const std::string& letter);
    void DeleteLetter();
    void SendWord();
    void ShowCustomKeyboard(bool shouldShow);
    void ShowEmojiKeyboard();
    // An emoticon key: the local player sends it (if the cool-down lets it), and the keyboard
    // goes back to its letters either way.
    void PlayEmoji(int ID);

    // Whether the platform types with a keyboard of its own (a phone).
    static bool OnDevice(const Platform& platform);
};

}  // namespace pendrix
