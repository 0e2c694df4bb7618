/*
 * Edits the guess field's text directly for each key tap and passes the finished word to the guess
 * code in pendrix::SendWord. Awake sets which page is up from the platform. After that the
 * emoticon page's scale is the only record of it, and ShowEmojiKeyboard reads that scale to choose
 * the direction of the swap.
 */
#include "ingame/input_script.h"

#include "audio/sound_manager.h"
#include "ingame/guess_input.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "text/utf8.h"

namespace pendrix {

namespace {

TweenScale* ScaleTween(const Ref<GameObject>& object) {
    return object ? object->GetComponent<TweenScale>() : nullptr;
}

}  // namespace

bool InputScript::OnDevice(const Platform& platform) {
    return !platform.isEditor &&
           (platform.kind == PlatformKind::Android || platform.kind == PlatformKind::IPhonePlayer);
}

void InputScript::Awake() {
    if (keyboardEmoji) keyboardEmoji->localScale = {0, 0, 0};
    if (!keyboard) return;
    const Platform& platform = runtime().platform();
    if (OnDevice(platform)) {
        keyboard->localScale = {0, 0, 0};
        keyboard->SetActive(false);
        return;
    }
    keyboard->localScale = {1, 1, 1};
    keyboard->SetActive(true);
    if (platform.isEditor) LogLine("We are running this from inside of the editor!");
}

void InputScript::Start() {
    if (txtInput) txtInput->SetTextWithoutNotify("");
}

// The field's own limit holds for the keys as for typing.
void InputScript::AddLetter(const std::string& letter) {
    InputField* field = txtInput.get();
    if (!field || letter.empty()) return;
    // Counted in code points, so an accented letter takes one place. With a limit of 10 and 9 in
    // the field, one more letter fits and the next is dropped. A limit of 0 or less means none.
    if (field->characterLimit > 0 &&
        text::CodePointCount(field->text) + text::CodePointCount(letter) >
            static_cast<size_t>(field->characterLimit))
        return;
    field->text += letter;
    field->onValueChanged.Invoke(field->text);
}

void InputScript::DeleteLetter() {
    InputField* field = txtInput.get();
    if (!field || field->text.empty()) return;
    PlayGameSound(SoundType::KeyboardClick);
    // Erases from the start of the last character to the end, so a multi-byte character never
    // leaves half of itself behind.
    field->text.erase(text::LastCharStart(field->text));
    field->onValueChanged.Invoke(field->text);
}

void InputScript::SendWord() {
    std::string word = txtInput ? txtInput->text : std::string();
    if (GameScript* game = GameScript::instance->get()) pendrix::SendWord(*game, word);
    if (txtInput) txtInput->SetTextWithoutNotify("");
}

void InputScript::ShowCustomKeyboard(bool shouldShow) {
    if (!keyboard) return;
    if (shouldShow) {
        // Awake leaves the scale at zero on a phone, so activating the page alone would leave it
        // invisible.
        keyboard->localScale = {1, 1, 1};
        keyboard->SetActive(true);
    } else {
        keyboard->SetActive(false);
    }
}

void InputScript::ShowEmojiKeyboard() {
    PlayGameSound(SoundType::KeyboardClick);
    // Only an exact zero counts as closed: a tap while the emoticon page is still growing sends it
    // back.
    bool toEmoji = keyboardEmoji && keyboardEmoji->localScale == Vec3{0, 0, 0};
    for (TweenScale* tween : {ScaleTween(keyboard), ScaleTween(keyboardEmoji)}) {
        if (!tween) continue;
        if (toEmoji)
            tween->PlayForward();
        else
            tween->PlayReverse();
    }
}

void InputScript::PlayEmoji(int ID) {
    if (GameScript* game = GameScript::instance->get())
        if (PlayerScript* me = game->myPlayerScript.get()) me->PlayEmoji(ID);
    ShowEmojiKeyboard();
}

}  // namespace pendrix
