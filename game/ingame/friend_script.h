// One entry of the in-game player panel: name, score, a background that tells the player's state
// in the turn, the guess effects and the score pop. The round engine assigns entries to players
// and the player objects link themselves to them; the emoticons and the microphone hang off the
// same entry.
#pragma once

#include <memory>
#include <vector>

#include "platform/engine.h"
#include "platform/toolkit.h"

namespace pendrix {

class PlayerScript;

class FriendScript : public Component {
  public:
    enum class Design { Normal, Drawing, Guessed };

    int rank = 0;
    Ref<Label> txtUsername;
    Ref<Label> txtScore;
    Ref<Image> background;
    std::shared_ptr<Sprite> guessedBG;
    std::shared_ptr<Sprite> normalBG;
    Color colorDrawing{1, 0.85f, 0.2f, 1};
    int userIndex = 0;
    std::vector<Ref<ParticleEffect>> PSGuessedTheWord;
    bool isMyTurn = false;
    Ref<Button> btnMic;
    Ref<Image> imgGif;
    Ref<PlayerScript> playerScript;
    bool isMuted = false;
    std::shared_ptr<Sprite> imgMuted;
    std::shared_ptr<Sprite> imgUnmuted;
    // The score text's pop when points arrive, and the slide to the entry's rank.
    Ref<TweenScale> scoreTween;
    Ref<TweenPosition> positionTween;

    Design design() const { return design_; }

    void Awake() override;
    void Update() override;

    void DesignNormal();
    void DesignMyturn();
    void DesignGuessed();
    void CheckIfMine();
    void SetMuted(bool shouldMute);
    // The microphone button: toggles the mute state it shows (the voice side follows it).
    void MuteButtonTapped();
    // A tap on the entry: the local player's own entry opens or closes the emoticons.
    void ShowEmojiesPanel();

  private:
    void ApplyDesign(Design design, const std::shared_ptr<Sprite>& bg, Color textColour);
    Design design_ = Design::Normal;
};

}  // namespace pendrix
