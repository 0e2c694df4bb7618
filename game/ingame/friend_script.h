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
    // Shown while the entry's player is a bot.
    Ref<GameObject> botBadge;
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
    // The emoticon bubble (its object carries the pop-up TweenScale), the animator inside it,
    // and the emoticon panel as this entry sees it (open at vertical scale 1).
    Ref<GameObject> emojiHolder;
    Ref<Animator> animEmoji;
    Ref<GameObject> emojiPanel;
    // The cool-down between two sends is over.
    bool canSendEmoji = true;

    Design design() const { return design_; }

    void Awake() override;
    void Update() override;

    void DesignNormal();
    void DesignMyturn();
    void DesignGuessed();
    void CheckIfMine();
    void SetMuted(bool shouldMute);
    // The own microphone can transmit (a voice room and a microphone): otherwise the button is
    // shown faded, and a tap says why.
    void SetMicAvailable(bool available);
    bool micAvailable() const { return micAvailable_; }
    // The microphone button: toggles the mute state it shows (the voice side follows it).
    void MuteButtonTapped();
    // A tap on the entry: the local player's own entry opens or closes the emoticons.
    void ShowEmojiesPanel();
    // Sends emoticon ID from this (the local player's) entry, unless the cool-down runs.
    void PlayEmoji(int ID);
    // Shows emoticon ID in this entry's bubble for 4 seconds; an ID outside 1 to 9 opens and
    // closes the bubble with nothing in it.
    void btnEmojiTapped(int ID);
    bool IsMine() const;

  private:
    bool micAvailable_ = true;
    void ApplyDesign(Design design, const std::shared_ptr<Sprite>& bg, Color textColour);
    void ShowGif(bool on);
    Task EnablecanSendEmoji();
    Task CloseEmoji();
    Design design_ = Design::Normal;
    // The own entry's indicator is hidden while the player's own emoticon is out.
    bool gifHidden_ = false;
};

}  // namespace pendrix
