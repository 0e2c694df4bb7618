/*
 * Decides when a guessing bot speaks and what it says. NewTurn sets how clear the picture must be
 * and how many wrong guesses are allowed, See judges each look and schedules guesses, and Next
 * hands one out when it is due. Without a word from NewTurn, See and Next do nothing. All chance
 * comes from one seeded generator, so the order of calls affects the outcome.
 */
#include "bot_guesser.h"

#include <algorithm>
#include <cctype>

#include "bot_pictures.h"
#include "text/unicode.h"

namespace pendrix::bot {

namespace {

// Wrong words resemble the picture at least this much; else the bot keeps quiet. Scribbles stay
// below it.
constexpr double kWrongFloor = 0.35;
constexpr int kWordsThatComeToMind = 14;

// The hint shows the word's letters and blanks: a wrong word has the same shape.
bool SameShape(std::string_view a, std::string_view b) {
    // "hot dog" has the shape of "ice tea" but not of "tractor", though all are seven bytes long.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] == ' ') != (b[i] == ' ')) return false;
    return true;
}

}  // namespace

Guesser::Guesser(double skill, uint32_t seed)
    : skill_(std::clamp(skill, 0.0, 1.0)), random_(seed) {}

void Guesser::NewTurn(const std::string& word, double now, bool willFind) {
    word_ = word;
    willFind_ = willFind;
    found_ = false;
    // A skilled bot names a clear picture from about half of it, a weak one needs nearly all.
    need_ = 0.55 + 0.25 * (1 - skill_) + Between(-0.04, 0.04);
    resemblance_ = 0;
    substantial_ = false;
    rightAt_ = -1;
    nextWrongAt_ = -1;
    wrongLeft_ = std::uniform_int_distribution<int>(0, 3)(random_);
    lastSeen_.reset();
    said_.clear();
    (void)now;
}

void Guesser::See(Glance seen, double now) {
    if (found_ || word_.empty()) return;
    substantial_ = seen.substantial;
    resemblance_ = Resemblance(seen, IdeaOf(word_));
    if (!substantial_) return;
    if (nextWrongAt_ < 0) nextWrongAt_ = now + Between(2, 6);
    // Set once per turn; later looks do not move it. Skill 1 waits 1 to 2.5 s, skill 0.2 about 1.7
    // to 4.9 s.
    if (willFind_ && rightAt_ < 0 && resemblance_ >= need_)
        rightAt_ = now + Between(1.0, 2.5) + 3.0 * (1 - skill_) * Between(0.3, 1);
    lastSeen_ = std::move(seen);
}

std::optional<std::string> Guesser::Next(double now) {
    if (found_ || word_.empty()) return std::nullopt;
    if (rightAt_ >= 0 && now >= rightAt_) {
        found_ = true;
        return word_;
    }
    if (!lastSeen_ || wrongLeft_ <= 0 || nextWrongAt_ < 0 || now < nextWrongAt_)
        return std::nullopt;
    if (rightAt_ >= 0 && rightAt_ - now < 1.5) return std::nullopt;
    // Moved on before the search, so that a search without a result also waits, and costs no wrong
    // guess.
    nextWrongAt_ = now + Between(3, 8);
    std::string wrong = WrongWord(*lastSeen_);
    if (wrong.empty()) return std::nullopt;
    --wrongLeft_;
    said_.insert(wrong);
    return wrong;
}

std::string Guesser::WrongWord(const Glance& seen) {
    std::vector<std::string_view> shaped;
    const std::string word = text::FoldCase(word_);
    for (std::string_view candidate : WordsWithPictures())
        if (SameShape(candidate, word_) && text::FoldCase(candidate) != word &&
            !said_.contains(text::FoldCase(candidate)))
            shaped.push_back(candidate);
    std::shuffle(shaped.begin(), shaped.end(), random_);
    if (shaped.size() > kWordsThatComeToMind) shaped.resize(kWordsThatComeToMind);
    std::string best;
    // Starting at the floor leaves the result empty when no candidate exceeds it.
    double bestResemblance = kWrongFloor;
    for (std::string_view candidate : shaped) {
        double r = Resemblance(seen, IdeaOf(candidate));
        if (r > bestResemblance) {
            bestResemblance = r;
            best = text::FoldCase(candidate);
        }
    }
    return best;
}

}  // namespace pendrix::bot
