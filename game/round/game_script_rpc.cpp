// The remote calls of the game controller: argument bounds, and who may send what. The master
// client alone decides the turn, so the calls that announce its decisions are believed only from
// the current master client; a call that fails a check is dropped with one log line and changes
// nothing. The argument types themselves are checked before these run (calls/remote_calls.h).
#include <algorithm>

#include "round/game_script.h"
#include "round/round_limits.h"
#include "round/text.h"

namespace pendrix {

namespace {

bool WordFits(const std::string& word) {
    return Utf16Length(word) <= kMaxWordLength;
}

bool OfferedWordsFit(const std::vector<std::string>& words) {
    return words.size() <= kMaxOfferedWords && std::all_of(words.begin(), words.end(), WordFits);
}

}  // namespace

bool GameScript::FromMaster(const RpcCall& call) const {
    const NetRoom* room = net().CurrentRoom();
    return room && call.senderActor == room->masterClientActor;
}

bool GameScript::FromSelf(const RpcCall& call) const {
    const NetPlayer* local = net().LocalPlayer();
    return local && call.senderActor == local->actorNumber;
}

void GameScript::Ignore(const RpcCall& call, const char* why) const {
    calls::LogIgnored(call, why);
}

// A player shows emoticons on its own entry only, and only the nine the game has.
void GameScript::On(calls::RPCPlayEmojiForPlayer, const RpcCall& c, int32_t ID, int32_t userIndex) {
    if (userIndex != c.senderActor) return Ignore(c, "not the sender's own entry");
    if (ID < 1 || ID > 9) return Ignore(c, "no such emoticon");
    RPCPlayEmojiForPlayer(ID, userIndex);
}

void GameScript::On(calls::RPCPickAWord, const RpcCall& c, int32_t idx) {
    if (!FromMaster(c)) return Ignore(c, "not the master client");
    RPCPickAWord(idx);
}

// From the artist, or from the master client itself when it chooses in place of an artist who
// left while choosing; one word per turn.
void GameScript::On(calls::RPCWordPicked, const RpcCall& c, std::string word, int32_t multi,
                    std::vector<std::string> allwords) {
    if (multi < kMinWordMultiplier || multi > kMaxWordMultiplier || word.empty() ||
        !WordFits(word) || !OfferedWordsFit(allwords))
        return Ignore(c, "bad arguments");
    if (!net().IsMasterClient()) return Ignore(c, "this client is not the master client");
    if (c.senderActor != userTurnIndex && !FromSelf(c)) return Ignore(c, "not the artist");
    if (didGameEnd || wordAccepted_) return Ignore(c, "a word is already set");
    RPCWordPicked(word, multi, allwords);
}

// The artist had no words to offer (its lists never arrived): the next turn at once.
void GameScript::On(calls::RPCSkipTurn, const RpcCall& c) {
    if (!net().IsMasterClient()) return Ignore(c, "this client is not the master client");
    if (c.senderActor != userTurnIndex && !FromSelf(c)) return Ignore(c, "not the artist");
    if (didGameEnd || wordAccepted_) return Ignore(c, "a word is already set");
    LogLine("The artist passes the turn");
    StartNewRound();
}

// Anyone may ask for the test: it only reads the scores.
void GameScript::On(calls::RPCCheckIfRoundEnded, const RpcCall&) {
    if (!net().IsMasterClient()) return;
    RPCCheckIfRoundEnded();
}

// From the master client, or from this client when it is left alone and ends the game (before
// the relay may have named it the master client).
void GameScript::On(calls::RPCGameEnded, const RpcCall& c) {
    const NetRoom* room = net().CurrentRoom();
    bool alone = room && room->playerCount() == 1;
    if (!FromMaster(c) && !(alone && FromSelf(c))) return Ignore(c, "not the master client");
    RPCGameEnded();
}

// The guesser's own guess only; the artist cannot guess its own word.
void GameScript::On(calls::RPCCheckIfWordCorrect, const RpcCall& c, std::string word,
                    int32_t userIndex) {
    if (!net().IsMasterClient() || userIndex != c.senderActor) return;
    if (userIndex == userTurnIndex || didGameEnd || !WordFits(word)) return;
    RPCCheckIfWordCorrect(word, userIndex);
}

void GameScript::On(calls::RPCAddUserScore, const RpcCall& c, int32_t userIndex, int32_t score) {
    if (!FromMaster(c)) return Ignore(c, "not the master client");
    RPCAddUserScore(userIndex, score);
}

void GameScript::On(calls::RPCWrongAnswer, const RpcCall& c, int32_t userIDX) {
    if (!FromMaster(c)) return Ignore(c, "not the master client");
    RPCWrongAnswer(userIDX);
}

void GameScript::On(calls::RPCHideHeader, const RpcCall& c) {
    if (!FromMaster(c)) return Ignore(c, "not the master client");
    RPCHideHeader();
}

void GameScript::On(calls::RPCShowHint, const RpcCall& c, std::string word,
                    std::vector<std::string> allwords) {
    if (!WordFits(word) || !OfferedWordsFit(allwords)) return Ignore(c, "bad arguments");
    if (!FromMaster(c)) return Ignore(c, "not the master client");
    RPCShowHint(word, allwords);
}

// Every client sends one with "" at the start of the game, which shows nothing; a word is
// believed only from the master client.
void GameScript::On(calls::RPCShowPreviousWord, const RpcCall& c, std::string prevWord) {
    if (!WordFits(prevWord)) return Ignore(c, "bad arguments");
    if (!prevWord.empty() && !FromMaster(c)) return Ignore(c, "not the master client");
    // Our own notice closes the turn as we held it when sending, whenever it comes back.
    ShowPreviousWordFor(prevWord, FromSelf(c) ? previousArtistSent_ : userTurnIndex);
}

}  // namespace pendrix
