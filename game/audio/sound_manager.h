// The one sound manager of the run: every effect and the menu music, on two channels (audio
// sources), at the two volumes kept in the preference store.
//
// Loudness: an effect is a one-shot at sfxVolume x 0.5 on the effects channel, an emoticon sound
// one at sfxVolume, and each is heard at that scale times the channel's own volume. The channel
// volumes follow the settings sliders, so once the effects slider has moved to v an effect is
// heard at v x v x 0.5. The music is set to musicVolume x 0.5 when a theme starts and to the
// slider's value when the slider moves.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "platform/audio.h"
#include "platform/engine.h"

namespace pendrix {

// The effect sounds, by the values other code and stored settings use.
enum class SoundType : int32_t {
    Click = 0,
    EnterGame = 1,
    PlayerJoinedy = 2,
    PlayerLeft = 3,
    KeyboardClick = 4,
    WrongAnswer = 5,
    CorrectAnswer = 6,
    TimerLess10s = 7,
    Timer = 8,
    PlayerGuessed = 9,
};

// The emoticons' sounds.
enum class SoundEmoticons : int32_t {
    bling = 0,
    donkey = 1,
    bomb = 2,
    laughing = 3,
    readcard = 4,
    suicide = 5,
    fart = 6,
    sleepy = 7,
    tarzan = 8,
};

using Clip = std::shared_ptr<const AudioClip>;

class SoundManager : public Component {
  public:
    static inline PerRuntime<Ref<SoundManager>> instance;

    Ref<AudioSource> audioSourceMusic;
    Ref<AudioSource> audioSource;
    // For an emoticon value outside the table.
    Clip clip;
    float musicVolume = 1;
    float sfxVolume = 1;
    Clip clipMainTheme1, clipMainTheme2;
    Clip clipButtonClick, clipCorrectAnswer, clipEnterGame, clipKeyboardClick, clipPlayerGuessed,
        clipPlayerJoinedLobby, clipPlayerLeft, clipTimer, cliptimer10, clipWrongAnswer1,
        clipWrongAnswer2, clipWrongAnswer3;
    Clip clipBling, clipDonkey, clipBomb, clipLaughing, clipRedCard, clipSuicide, clipFart,
        clipSleepy, clipTarzan;
    // The end of a game: played like an effect when the winner is announced.
    Clip clipWinner;

    // A second manager (a scene that holds one loaded again) removes itself; the first one
    // writes the first-launch volumes and reads the stored ones.
    void Awake() override;
    void OnDestroy() override;

    void PlaySound(SoundType soundType);
    void PlayEmojiSound(SoundEmoticons soundEmoji);
    // clipWinner once, at the effects' scale (no SoundType value stands for it).
    void PlayWinnerSound();
    // The opening theme once, then the looping theme (the timed task "LoopAudio").
    void PlayMusic();
    void StopMusic();

    // The clip a value plays (for WrongAnswer, one of the three at random); nullptr for none.
    Clip ClipFor(SoundType soundType);
    Clip ClipFor(SoundEmoticons soundEmoji) const;

    // What was asked for, oldest first (the last kHistory requests), for tests and diagnostics.
    static constexpr size_t kHistory = 4096;
    const std::vector<SoundType>& played() const { return played_; }
    size_t CountPlayed(SoundType type) const;

  private:
    Task LoopAudio();
    std::vector<SoundType> played_;
    std::minstd_rand random_{std::random_device{}()};
};

// "FirstLaunch" 0: the default volumes are written (effects 1, music 0.8) and "FirstLaunch" = 1.
void WriteFirstLaunchVolumes(Preferences& prefs);

// PlaySound on the run's sound manager, if there is one.
void PlayGameSound(SoundType type);

}  // namespace pendrix
