// The one sound manager of the run. This first version only records what the game asks it to
// play; the clips, the channels and the two volumes come with the audio work.
#pragma once

#include <cstdint>
#include <vector>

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

class SoundManager : public Component {
  public:
    static inline PerRuntime<Ref<SoundManager>> instance;

    // A second manager (a scene that holds one loaded again) removes itself.
    void Awake() override;

    void PlaySound(SoundType type);

    // What was asked for, oldest first (the last kHistory requests), for tests and diagnostics.
    static constexpr size_t kHistory = 4096;
    const std::vector<SoundType>& played() const { return played_; }
    size_t CountPlayed(SoundType type) const;

  private:
    std::vector<SoundType> played_;
};

// PlaySound on the run's sound manager, if there is one.
void PlayGameSound(SoundType type);

}  // namespace pendrix
