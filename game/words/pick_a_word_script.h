// The artist's word-choice panel: four word buttons, each labelled with its word and multiplier.
// A tap (or the round flow's random choice) completes the choice one second later and the panel
// removes itself. One choice per panel: the round flow expects one word per turn, so a second
// tap, or a random choice arriving during that second, is ignored.
#pragma once

#include <array>
#include <string>

#include "platform/engine.h"
#include "platform/toolkit.h"
#include "words/words_script.h"

namespace pendrix {

class PickAWordScript : public Component {
  public:
    // Slot order 0 to 3; each with a text label below it and a scale tween on it.
    std::array<Ref<Button>, 4> buttons;
    OfferedWords wordsList;
    OfferedMultipliers multiList{};
    // Shows the seconds left until a word is chosen at random (set with the scene).
    Ref<Label> txtSecondsLeft;
    // Says what the highest "X N" offered means (MultiplierNote); empty when every word is X 1.
    Ref<Label> txtMultiplierNote;
    // When the round flow chooses at random (runtime time); below 0: not shown.
    double choiceDeadline = -1;

    void Update() override;
    void SetWords(const OfferedWords& words, const OfferedMultipliers& multi);
    void SetWord(Button* btn, const std::string& word, int32_t multi);
    void ButtonClicked(int index);
    void PickRandom();

    bool choiceMade() const { return choiceIndex_ >= 0; }
    int choiceIndex() const { return choiceIndex_; }

  private:
    bool Choose(int index);
    Task WordPicked(int index);
    int choiceIndex_ = -1;
};

// "Apple" with multiplier 2 reads "Apple    X 2".
std::string WordButtonLabel(const std::string& word, int32_t multi);
// "X 4: you score four times the points each time that word is guessed"; empty below 2.
std::string MultiplierNote(int32_t multi);

inline constexpr const char* kPickAWordTemplate = "PickAWordPanel";
void RegisterWordTemplates(Runtime& runtime);

}  // namespace pendrix
