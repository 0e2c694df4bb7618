/*
 * Turns the judgement of guesses into lines of the room feed. The master client sends a wrong
 * guess out as a call, and each client that receives it checks the sender and the arguments before
 * writing to its own FeedLog. The guessed lines, the word and the points need no call from here:
 * they are written locally as TurnStarted, Awarded and TurnEnded run in that order. Those three
 * share the turn's tallies, which start empty and are emptied again once reported.
 */
#include "round/game_feed.h"

#include <algorithm>

#include "chat/feed_log.h"
#include "chat/hidden_words.h"
#include "platform/multiplayer.h"
#include "round/round_limits.h"
#include "round/scoring.h"
#include "round/text.h"

namespace pendrix {

void GameFeed::Awake() {
    view_ = GetComponent<NetworkView>();
    if (view_) calls::Bind<calls::Receiver::Feed>(*view_, this);
}

std::string GameFeed::NameOf(int actor) const {
    const NetPlayer* p = Network::Of(runtime()).GetPlayer(actor);
    return p ? p->nickName : std::string();
}

bool GameFeed::FromMaster(const RpcCall& c) const {
    const NetRoom* room = Network::Of(runtime()).CurrentRoom();
    return room && c.senderActor == room->masterClientActor;
}

void GameFeed::WrongGuess(const std::string& guess, int guesser, const std::string& word) {
    if (!view_) return;
    // Closeness is tested first, so "zebras" for zebra, one edit away yet holding the word, still
    // earns its guesser the hint.
    if (GuessIsClose(guess, word)) {
        calls::SendTo<calls::RPCGuessIsClose>(view_.get(), guesser, SqueezeBlanks(guess));
        return;
    }
    // "is it a zebra?" for zebra: wrong as a guess, but it would hand the others the word.
    if (GuessContainsWord(guess, word)) {
        LogLine("A guess from " + std::to_string(guesser) + " holds the word: kept from the feed");
        return;
    }
    calls::Send<calls::RPCFeedGuess>(view_.get(), RpcTarget::All, guesser,
                                     HideWords(SqueezeBlanks(guess)));
}

void GameFeed::On(calls::RPCFeedGuess, const RpcCall& c, int32_t guesser, std::string guess) {
    if (!FromMaster(c)) return calls::LogIgnored(c, "not the master client");
    std::string name = NameOf(guesser);
    // A guesser who is no longer in the room has no name, so a late guess is dropped here.
    if (name.empty() || guess.empty() || Utf16Length(guess) > kMaxWordLength)
        return calls::LogIgnored(c, "bad arguments");
    FeedLog& log = FeedLog::Of(runtime());
    if (log.IsMuted(guesser)) return;
    // Squeezed and hidden again on arrival, so the line does not rely on the sender having done
    // it.
    log.Add({FeedLine::Kind::Guess, guesser, name + ": " + HideWords(SqueezeBlanks(guess))});
}

void GameFeed::On(calls::RPCGuessIsClose, const RpcCall& c, std::string guess) {
    if (!FromMaster(c)) return calls::LogIgnored(c, "not the master client");
    if (guess.empty() || Utf16Length(guess) > kMaxWordLength)
        return calls::LogIgnored(c, "bad arguments");
    const NetPlayer* me = Network::Of(runtime()).LocalPlayer();
    FeedLog::Of(runtime()).Add(
        {FeedLine::Kind::Close, me ? me->actorNumber : 0, "'" + guess + "' is close!"});
}

void GameFeed::TurnStarted() {
    guessed_.clear();
    turnPoints_.clear();
}

void GameFeed::Awarded(int actor, int points, bool guesser) {
    if (points <= 0) return;
    auto it = std::find_if(turnPoints_.begin(), turnPoints_.end(),
                           [&](const auto& p) { return p.first == actor; });
    if (it == turnPoints_.end())
        turnPoints_.emplace_back(actor, points);
    else
        it->second = SaturatingAdd(it->second, points);
    // Points are already added here: a guesser given 100 and then 50 totals 150 but gets one
    // guessed line, and a non-guesser gets none.
    if (!guesser || std::find(guessed_.begin(), guessed_.end(), actor) != guessed_.end()) return;
    guessed_.push_back(actor);
    std::string name = NameOf(actor);
    if (!name.empty())
        FeedLog::Of(runtime()).Add({FeedLine::Kind::Guessed, actor, name + " guessed the word!"});
}

void GameFeed::TurnEnded(const std::string& word) {
    // Without a word the tallies stay as they are until TurnStarted clears them.
    if (word.empty()) return;
    FeedLog& log = FeedLog::Of(runtime());
    log.Add({FeedLine::Kind::Word, 0, "The word was " + word});
    // Stable, so equal points keep scoring order: actors 2, 5 and 3 with 50, 80 and 50 are listed
    // as 5, 2, 3.
    std::stable_sort(turnPoints_.begin(), turnPoints_.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string points;
    for (const auto& [actor, given] : turnPoints_) {
        std::string name = NameOf(actor);
        if (name.empty()) continue;
        points += (points.empty() ? "" : ",  ") + name + " +" + std::to_string(given);
    }
    log.Add({FeedLine::Kind::Points, 0, points.empty() ? "Nobody scored" : points});
    turnPoints_.clear();
    guessed_.clear();
}

}  // namespace pendrix
