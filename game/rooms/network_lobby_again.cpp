// "Play again": the trip of one player from a finished game to the next room of its run. The
// name of that room follows from the finished one alone, so the players who press the button
// meet there without a word between them: the first request finds no room and creates it with
// the finished game's settings, the later ones join it. A creation that loses the race to
// another player's turns into a join; a room that is full or closed ends the trip with a notice,
// and the player picks a room from the menu as always.
#include <cctype>

#include "protocol/limits.h"
#include "rooms/network_lobby.h"
#include "round/game_engine.h"

namespace pendrix {

namespace {
constexpr int kMaxTries = 4;

// The bytes of `text` that fit in `bytes`, ending at a character boundary.
std::string CutAt(const std::string& text, size_t bytes) {
    if (text.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
}  // namespace

std::string NextRoomName(const std::string& finished) {
    std::string base = finished;
    int number = 2;
    size_t space = finished.rfind(' ');
    if (space != std::string::npos && space + 1 < finished.size() &&
        finished.size() - space - 1 <= 6) {
        std::string digits = finished.substr(space + 1);
        bool allDigits = digits[0] != '0';
        for (char c : digits)
            allDigits = allDigits && std::isdigit(static_cast<unsigned char>(c));
        if (allDigits) {
            base = finished.substr(0, space);
            number = std::stoi(digits) + 1;
        }
    }
    std::string suffix = " " + std::to_string(number);
    return CutAt(base, protocol::kMaxNameBytes - suffix.size()) + suffix;
}

void NetworkLobby::PlayAgain(const std::string& finishedRoom, bool hints) {
    if (finishedRoom.empty()) return;
    PlayAgainTrip trip;
    trip.room = NextRoomName(finishedRoom);
    if (GameEngine* engine = GameEngine::instance->get()) {
        trip.lang = engine->lang;
        trip.score = engine->MaxRoundScore;
        trip.time = engine->DrawingTime;
    }
    trip.hints = hints;
    again_ = trip;
    LogLine("play again in " + trip.room);
    if (net().InRoom()) net().LeaveRoom(true);
}

// Requests go out from the lobby only, one at a time; the menu brings the client there.
void NetworkLobby::Update() {
    if (!again_ || again_->asked || !net().InLobby()) return;
    if (WasRemovedFrom(again_->room) || ++again_->tries > kMaxTries) {
        again_.reset();
        return ShowInfoMessage("Could not reach the next game: pick a room");
    }
    again_->asked = true;
    if (!net().JoinRoom(again_->room)) again_->asked = false;
}

bool NetworkLobby::PlayAgainJoinFailed(int code) {
    if (!again_ || !again_->asked) return false;
    if (code == NetError::GameDoesNotExist) {
        // The first one there: the new room keeps the finished game's settings, which the menu
        // has put back to its defaults on the way.
        GameEngine* engine = GameEngine::instance->get();
        if (engine) {
            engine->lang = again_->lang;
            engine->MaxRoundScore = again_->score;
            engine->DrawingTime = again_->time;
            engine->letterHints = again_->hints;
        }
        CreateRoom(again_->room, again_->lang, runtime().prefs().GetInt("ProfileImageID"),
                   again_->score, again_->time);
        return true;
    }
    LogLine("play again: cannot join " + again_->room + " (" + std::to_string(code) + ")");
    again_.reset();
    ShowInfoMessage(code == NetError::GameFull ? "The next game is full: pick another room"
                                               : "The next game has closed: pick another room");
    return true;
}

bool NetworkLobby::PlayAgainCreateFailed(int code) {
    if (!again_ || !again_->asked) return false;
    // Another player of the run created it a moment ago: join it on the next frame.
    again_->asked = false;
    if (code != NetError::GameIdAlreadyExists) again_->tries = kMaxTries;
    return true;
}

}  // namespace pendrix
