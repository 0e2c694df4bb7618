/*
 * Shows the offered words on a panel and passes the chosen one to the game. The registered
 * template builds the panel with empty word buttons, and SetWords fills them in. A click and the
 * random pick both end in Choose, which accepts one choice and starts the WordPicked task; that
 * task waits a second, hands the word over and destroys the panel. Update only displays the
 * countdown: reaching zero picks nothing here.
 */
#include "words/pick_a_word_script.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_manager.h"
#include "round/game_script.h"

namespace pendrix {

namespace {
// The label sits on a child object of the button. An absent button gives nullptr, which callers
// must check.
Label* LabelOf(Button* button) {
    return button ? button->gameObject().GetComponentInChildren<Label>(true) : nullptr;
}
}  // namespace

std::string WordButtonLabel(const std::string& word, int32_t multi) {
    return word + "   " + " X " + std::to_string(multi);
}

std::string MultiplierNote(int32_t multi) {
    static const char* const kTimes[] = {"twice", "three times", "four times"};
    // A multiplier of 0 or 1 earns nothing extra, so the note is empty. From 2 to 4 the table is
    // indexed from 2, so 3 reads kTimes[1], "three times"; 5 becomes "5 times".
    if (multi < 2) return {};
    std::string times = multi <= 4 ? kTimes[multi - 2] : std::to_string(multi) + " times";
    return "X " + std::to_string(multi) + ": you score " + times +
           " the points each time that word is guessed";
}

void PickAWordScript::SetWords(const OfferedWords& words, const OfferedMultipliers& multi) {
    wordsList = words;
    multiList = multi;
    for (size_t slot = 0; slot < buttons.size(); ++slot)
        SetWord(buttons[slot].get(), wordsList[slot], multiList[slot]);
    // One note serves the whole panel and describes the highest multiplier: for 1, 2, 4, 1 it
    // explains X 4.
    if (txtMultiplierNote)
        txtMultiplierNote->text = MultiplierNote(*std::max_element(multi.begin(), multi.end()));
}

void PickAWordScript::SetWord(Button* btn, const std::string& word, int32_t multi) {
    if (Label* label = LabelOf(btn)) label->text = WordButtonLabel(word, multi);
}

// True means that the choice was accepted, not that the game has the word: that follows a second
// later. The index is recorded before the task starts.
bool PickAWordScript::Choose(int index) {
    if (index < 0 || index >= static_cast<int>(buttons.size()) || choiceMade()) return false;
    choiceIndex_ = index;
    StartTask("WordPicked", WordPicked(index));
    return true;
}

void PickAWordScript::ButtonClicked(int index) {
    // The checks of Choose are made here as well, so that a late click neither plays the sound nor
    // restarts the animations.
    if (choiceMade() || index < 0 || index >= static_cast<int>(buttons.size())) return;
    PlayGameSound(SoundType::Click);
    for (int slot = 0; slot < static_cast<int>(buttons.size()); ++slot) {
        Button* button = buttons[slot].get();
        TweenScale* tween = button ? button->GetComponent<TweenScale>() : nullptr;
        if (!tween) continue;
        // The other buttons shrink to nothing, while the clicked one keeps its own target and
        // grows to the template's 1.1.
        if (slot != index) tween->to = {0, 0, 0};
        tween->PlayForward();
    }
    Choose(index);
}

// Never the fourth word.
void PickAWordScript::PickRandom() {
    if (choiceMade()) return;
    // The upper bound is exclusive, so this draws 0, 1 or 2. Going straight to Choose means no
    // click sound and no animation.
    Choose(GameRandom::Current().Range(0, 3));
}

Task PickAWordScript::WordPicked(int index) {
    // Leaves time for the 0.25 s button animation to be seen. The words are read after the wait,
    // so calling SetWords during it would change what is handed over.
    co_await Seconds(1);
    Label* label = LabelOf(buttons[index].get());
    LogLine("Word Picked:" +
            (label ? label->text : WordButtonLabel(wordsList[index], multiList[index])));
    // Must come before the panel is destroyed, since the lists belong to this component. Without a
    // game the word goes nowhere, but the panel still closes.
    if (auto* game = GameScript::instance->get())
        game->WordPicked(wordsList[index], multiList[index],
                         std::vector<std::string>(wordsList.begin(), wordsList.end()));
    gameObject().SetActive(false);
    runtime().Destroy(gameObject());
}

void PickAWordScript::Update() {
    Label* label = txtSecondsLeft.get();
    if (!label) return;
    // A negative deadline means there is none.
    if (choiceMade() || choiceDeadline < 0) {
        label->text.clear();
        return;
    }
    // Rounded up, so 2.3 s shows 3 and 0.4 s shows "1 second left"; a deadline that has passed
    // stays at 0. The deadline must be on the same clock as runtime().time().
    int left = std::max(0, static_cast<int>(std::ceil(choiceDeadline - runtime().time())));
    label->text = std::to_string(left) + (left == 1 ? " second left" : " seconds left");
}

void RegisterWordTemplates(Runtime& runtime) {
    runtime.RegisterTemplate(
        kPickAWordTemplate, [](Runtime& rt, GameObject* parent) -> GameObject& {
            // In the game's colours: a deep blue card with a warm edge.
            GameObject& panel = rt.CreateObject("PickAWordPanel", parent);
            auto& edge = panel.AddComponent<Image>();
            // Eight units larger than the card each way, which leaves a rim of 4 on every side;
            // the corner radius is larger by the same 4.
            edge.size = {908, 528};
            edge.color = {1.0f, 0.72f, 0.3f, 1};
            edge.cornerRadius = 28;
            GameObject& card = rt.CreateObject("Card", &panel);
            auto& bg = card.AddComponent<Image>();
            bg.size = {900, 520};
            bg.color = {0.19f, 0.21f, 0.44f, 1};
            bg.cornerRadius = 24;
            GameObject& titleObject = rt.CreateObject("Title", &panel);
            titleObject.localPosition = {0, 208, 0};
            auto& title = titleObject.AddComponent<Label>();
            title.size = {860, 60};
            title.text = "Pick a word";
            title.fontSize = 36;
            title.bold = true;
            // Added before the labels and buttons, because they are stored in its fields as they
            // are made.
            auto& script = panel.AddComponent<PickAWordScript>();
            auto line = [&](const char* name, float y, float height, int fontSize,
                            Color color) -> Label& {
                GameObject& object = rt.CreateObject(name, &panel);
                object.localPosition = {0, y, 0};
                auto& label = object.AddComponent<Label>();
                label.size = {860, height};
                label.fontSize = fontSize;
                label.color = color;
                return label;
            };
            script.txtSecondsLeft = &line("SecondsLeft", 164, 40, 24, {1.0f, 0.72f, 0.3f, 1});
            script.txtMultiplierNote =
                &line("MultiplierNote", 128, 30, 20, {0.78f, 0.8f, 0.95f, 1});
            for (int slot = 0; slot < 4; ++slot) {
                GameObject& buttonObject = rt.CreateObject("Word" + std::to_string(slot), &panel);
                // The slots lie at 70, -25, -120 and -215: a step of 95 for buttons 80 high leaves
                // gaps of 15. A fifth would fall below the card.
                buttonObject.localPosition = {0, 70.0f - 95.0f * slot, 0};
                auto& button = buttonObject.AddComponent<Button>();
                button.size = {640, 80};
                button.color = {0.29f, 0.32f, 0.58f, 1};
                button.cornerRadius = 16;
                auto& pop = buttonObject.AddComponent<TweenScale>();
                pop.from = {1, 1, 1};
                pop.to = {1.1f, 1.1f, 1};
                pop.duration = 0.25f;
                GameObject& labelObject = rt.CreateObject("Text", &buttonObject);
                auto& label = labelObject.AddComponent<Label>();
                label.size = {620, 70};
                label.fontSize = 32;
                script.buttons[slot] = &button;
                // The slot is captured by value, as the loop variable is gone when a click comes.
                // The script is captured by reference and lives on the panel that is the buttons'
                // parent.
                button.onClick.AddListener([&script, slot] { script.ButtonClicked(slot); });
            }
            return panel;
        });
}

}  // namespace pendrix
