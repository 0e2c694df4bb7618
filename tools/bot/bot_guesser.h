// A guessing bot's mind during a turn. It knows the turn's word only as a person knows what they
// are looking for when they look at a picture: to judge whether the picture shows it. Nothing is
// guessed until the picture is a picture (not blank, not a dot); the word is found once the
// picture resembles the bot's own idea of it well enough for this bot (bots differ in skill), a
// moment later; before that, now and then a wrong word of the right length, the one the picture
// resembles most among a handful that come to mind.
//
// Threading: one guesser per bot, on its thread. Plain logic on a clock it is given, for tests.
#pragma once

#include <optional>
#include <random>
#include <set>
#include <string>

#include "bot_eye.h"

namespace pendrix::bot {

class Guesser {
  public:
    // skill: 0 (slow, needs the whole picture) to 1 (quick, sees it in half a picture).
    Guesser(double skill, uint32_t seed);

    // A new turn with this word; `willFind` false: the bot does not find it this turn.
    void NewTurn(const std::string& word, double now, bool willFind);
    // What the canvas shows now.
    void See(const CanvasPixels& picture, double now) { See(LookAt(picture), now); }
    void See(Glance seen, double now);
    // The guess to type now, if one is due.
    std::optional<std::string> Next(double now);

    double resemblance() const { return resemblance_; }
    bool sawPicture() const { return substantial_; }
    // The share of resemblance this bot needs to name the word.
    double need() const { return need_; }

  private:
    std::string WrongWord(const Glance& seen);
    double Between(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random_);
    }

    double skill_;
    std::mt19937 random_;
    std::string word_;
    bool willFind_ = false;
    bool found_ = false;
    double need_ = 1;
    double resemblance_ = 0;
    bool substantial_ = false;
    double rightAt_ = -1;
    double nextWrongAt_ = -1;
    int wrongLeft_ = 0;
    std::optional<Glance> lastSeen_;
    // The turn's wrong guesses so far: a person does not say the same word twice.
    std::set<std::string> said_;
};

}  // namespace pendrix::bot
