// The pace of one guesser's guesses: a burst of kGuessBurst, then kGuessesPerSecond. The master
// client keeps one per guesser and drops what is over it; each guesser's own client keeps one
// too, so that a guess over the pace is held back with a word to the player instead of
// vanishing on the way.
#pragma once

#include <algorithm>

#include "round/round_limits.h"

namespace pendrix {

class GuessBudget {
  public:
    enum class Outcome {
        Taken,
        // The first guess over the pace since the last one taken: the one to say something of.
        FirstRefused,
        Refused,
    };

    Outcome Take(double now) {
        if (!started_) {
            started_ = true;
            at_ = now;
        }
        tokens_ = std::min(kGuessBurst, tokens_ + std::max(0.0, now - at_) * kGuessesPerSecond);
        at_ = now;
        if (tokens_ < 1) {
            bool first = !refusing_;
            refusing_ = true;
            return first ? Outcome::FirstRefused : Outcome::Refused;
        }
        tokens_ -= 1;
        refusing_ = false;
        return Outcome::Taken;
    }

  private:
    double tokens_ = kGuessBurst;
    double at_ = 0;
    bool started_ = false;
    bool refusing_ = false;
};

}  // namespace pendrix
