// Guess checking, the two score formulas, the hint and the previous-word notice.
#include <algorithm>

#include "audio/sound_manager.h"
#include "round/game_feed.h"
#include "round/game_script.h"
#include "round/player_script.h"
#include "round/round_limits.h"
#include "round/scoring.h"
#include "round/text.h"
#include "words/words_script.h"

namespace pendrix {

// A guesser who floods the master client with guesses would push it past its own message rate
// (each wrong guess is a broadcast) and get it closed: the rest of a flood is dropped.
bool GameScript::TakeGuess(int guesser) {
    GuessBudget::Outcome outcome = guessBudget_[guesser].Take(runtime().time());
    if (outcome == GuessBudget::Outcome::FirstRefused)
        LogLine("Dropping guesses from " + std::to_string(guesser) + ": more than " +
                std::to_string(static_cast<int>(kGuessesPerSecond)) + " a second");
    return outcome == GuessBudget::Outcome::Taken;
}

// One correct guess per guesser per turn: a repeated one would pay the artist again and end
// the turn for the honest guessers.
void GameScript::RPCCheckIfWordCorrect(const std::string& word, int userIndex) {
    if (word.empty()) return;
    if (std::find(guessedThisTurn_.begin(), guessedThisTurn_.end(), userIndex) !=
        guessedThisTurn_.end()) {
        LogLine("Ignored a guess from " + std::to_string(userIndex) + ": already guessed");
        return;
    }
    if (!TakeGuess(userIndex)) return;
    LogLine("Checking word: " + word);
    if (!GuessMatches(word, wordPicked)) {
        if (view_) calls::Send<calls::RPCWrongAnswer>(view_.get(), RpcTarget::All, userIndex);
        if (GameFeed* feed = GetComponent<GameFeed>())
            feed->WrongGuess(word, userIndex, wordPicked);
        return;
    }
    guessedThisTurn_.push_back(userIndex);
    int n = ++countPlayersWhoGuessedTheWord;
    if (view_) {
        calls::Send<calls::RPCAddUserScore>(view_.get(), RpcTarget::All, userIndex,
                                            CalculateScore(counter, n));
        calls::Send<calls::RPCAddUserScore>(view_.get(), RpcTarget::All, userTurnIndex,
                                            CalculateScoreToArtist(counter, n));
    }
    const NetRoom* room = net().CurrentRoom();
    if (room && n == room->playerCount() - 1) {
        counter = 3;
        if (view_) calls::Send<calls::RPCHideHeader>(view_.get(), RpcTarget::All);
    }
}

bool GameScript::HasWordOfTurn(int actor) const {
    return actor == userTurnIndex || std::find(guessedThisTurn_.begin(), guessedThisTurn_.end(),
                                               actor) != guessedThisTurn_.end();
}

int GameScript::CalculateScore(int c, int n) const {
    return CalculateScoreFor(c, n, DrawingTime());
}

int GameScript::CalculateScoreToArtist(int c, int) const {
    return CalculateScoreToArtistFor(c, DrawingTime(), wordMulti);
}

// A guesser's client takes one score per turn; the artist's (whose flag stays false) one per
// accepted guess. Points for an actor that is nobody's local player are dropped everywhere.
void GameScript::RPCAddUserScore(int userIndex, int score) {
    int& given = awarded_[userIndex];
    given = SaturatingAdd(given, std::max(0, score));
    if (GameFeed* feed = GetComponent<GameFeed>())
        feed->Awarded(userIndex, score, userIndex != userTurnIndex);
    // Every client keeps who was paid for a guess this turn, so that a client that becomes the
    // master client mid-turn pays nobody twice and counts the guessers on from where they were.
    if (userIndex != userTurnIndex && std::find(guessedThisTurn_.begin(), guessedThisTurn_.end(),
                                                userIndex) == guessedThisTurn_.end()) {
        guessedThisTurn_.push_back(userIndex);
        countPlayersWhoGuessedTheWord =
            std::max(countPlayersWhoGuessedTheWord, static_cast<int>(guessedThisTurn_.size()));
    }
    PlayerScript* me = myPlayerScript.get();
    if (!me || me->userIndex != userIndex || me->didGuessRoundWord) return;
    PlayGameSound(SoundType::PlayerGuessed);
    me->AddScore(score);
    Invoke("CheckIfRoundEnded", 1, [this] { CheckIfRoundEnded(); });
}

int GameScript::BelievedScore(int actor, int streamed) {
    if (lateJoiner_ && !scoreBase_.count(actor)) scoreBase_[actor] = std::max(0, streamed);
    auto base = scoreBase_.find(actor);
    auto given = awarded_.find(actor);
    int cap = SaturatingAdd(base == scoreBase_.end() ? 0 : base->second,
                            given == awarded_.end() ? 0 : given->second);
    return std::min(streamed, cap);
}

void GameScript::RPCWrongAnswer(int userIDX) {
    PlayerScript* me = myPlayerScript.get();
    if (!me || me->userIndex != userIDX) return;
    PlayGameSound(SoundType::WrongAnswer);
    StartTask("AnimateWrongHud", AnimateWrongHud());
}

Task GameScript::AnimateWrongHud() {
    if (!imgHudEffect) co_return;
    imgHudEffect->color = wrongColor;
    TweenAlpha* tween = imgHudEffect->GetComponent<TweenAlpha>();
    if (!tween) co_return;
    tween->PlayForward();
    co_await Seconds(2.0 * tween->duration);
    if ((tween = imgHudEffect ? imgHudEffect->GetComponent<TweenAlpha>() : nullptr))
        tween->PlayReverse();
}

void GameScript::RPCHideHeader() {
    SetHeaderVisible(false);
}

void GameScript::RPCShowHint(const std::string& word, const std::vector<std::string>& allwords) {
    if (infoCanvas) runtime().Destroy(*infoCanvas);
    auto* picker = WordsScript::instance->get();
    for (const std::string& offered : allwords) {
        if (picker) picker->wordsPicked.push_back(offered);
        LogLine("Word Added: " + offered);
    }
    if (links.AlbumTurnStarted) {
        const NetPlayer* artist = net().GetPlayer(userTurnIndex);
        links.AlbumTurnStarted(word, artist ? artist->nickName : std::string());
    }
    if (IsLocalArtist()) {
        // An eraser left in hand from an earlier turn would draw the whole turn white on white.
        if (links.SelectBrush) links.SelectBrush();
        if (links.SetCanDraw) links.SetCanDraw(true);
        if (imgFromPlayer) imgFromPlayer->SetActive(false);
        if (drawingPanel) drawingPanel->SetActive(true);
        if (inputGameobject) inputGameobject->localScale = {0, 0, 0};
        CloseEmoticonsIfOpen();
        ClearGuessInput();
        if (links.ShowKeyboard) links.ShowKeyboard(false);
        return;
    }
    ShowBlanks(word);
    if (links.SetCanDraw) links.SetCanDraw(false);
    if (imgFromPlayer) imgFromPlayer->SetActive(true);
    if (links.ResetCanvas) links.ResetCanvas();
    if (drawingPanel) drawingPanel->SetActive(false);
    ClearGuessInput();
    if (links.ShowKeyboard) links.ShowKeyboard(true);
}

void GameScript::ShowBlanks(const std::string& word) {
    int letters = 0;
    std::string hint = BuildHint(word, &letters);
    revealedLetters_ = 0;
    if (txtWordPicked) txtWordPicked->text = hint;
    if (txtNumberOfLetters) {
        txtNumberOfLetters->text = std::to_string(letters) + " Letters";
        txtNumberOfLetters->gameObject().SetActive(true);
    }
}

void GameScript::RPCShowPreviousWord(const std::string& prevWord) {
    ShowPreviousWordFor(prevWord, userTurnIndex);
}

void GameScript::ShowPreviousWordFor(const std::string& prevWord, int artist) {
    if (GameFeed* feed = GetComponent<GameFeed>()) feed->TurnEnded(prevWord);
    if (PlayerScript* me = myPlayerScript.get()) me->ShowPrevHint(prevWord, artist);
}

}  // namespace pendrix
