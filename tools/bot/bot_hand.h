// The automated hand of one bot: it looks at its client's screen state every frame and acts only
// as a player can, by tapping controls and typing keys: the menu's username panel, screens, room
// rows, create-game choices and Quick play, the waiting room's play button, the word buttons, the
// canvas under the pointer, the guess field, and the final screen's way back to the menu. It
// never writes game state.
//
// Threading: a hand belongs to its runtime's thread; it reaches the other bots only through the
// Team.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "bot_guesser.h"
#include "bot_options.h"
#include "bot_team.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"

namespace pendrix {
class Drawable;
}

namespace pendrix::bot {

class BotHand : public NetCallbacks {
  public:
    BotHand(Runtime& runtime, const BotOptions& options, Team& team, int index, uint32_t seed);
    ~BotHand() override;
    BotHand(const BotHand&) = delete;
    BotHand& operator=(const BotHand&) = delete;

    // Runs once per frame, before the frame's updates.
    void Tick();
    // The bot has played every game (or the run stops).
    bool done() const { return stage_ == Stage::Done; }
    const std::string& name() const { return name_; }

    void OnConnectedToMaster() override;
    void OnDisconnected(DisconnectCause cause, const std::string& reason) override;
    void OnRoomListUpdate(const std::vector<NetRoomInfo>& changed) override;
    void OnCreateRoomFailed(int code, const std::string& message) override;
    void OnJoinRoomFailed(int code, const std::string& message) override;
    void OnJoinRandomFailed(int code, const std::string& message) override;

  private:
    enum class Stage { Naming, Lobby, Joining, WaitingRoom, Playing, Finished, Done };

    void Name();
    void InLobby();
    void CreateOrJoin();
    void InWaitingRoom();
    void InGame();
    bool KeepCompany();
    bool MarkAsBot();
    void LeaveForGood(const std::string& why);
    void ChooseWord();
    void Draw();
    void PlanSketch(const std::string& word, const Drawable& canvas);
    bool TakeColour(int colour);
    bool TakeWidth(int width);
    void LiftPointer();
    void Guess();
    const Texture* PictureOnShow();
    void Emote();
    void AfterGame();
    void Fail(const std::string& message);
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
    double Between(double a, double b) {
        return std::uniform_real_distribution<double>(a, b)(random_);
    }
    double now() const { return runtime_.time(); }
    Network& net() const { return Network::Of(runtime_); }

    Runtime& runtime_;
    const BotOptions& options_;
    Team& team_;
    int index_;
    std::mt19937 random_;
    std::string name_;

    Stage stage_ = Stage::Naming;
    int game_ = 0;
    bool everConnected_ = false;
    double stageSince_ = 0;
    double nextTry_ = 0;
    // Room list as the lobby reports it (names of the open rooms).
    std::vector<std::string> listedRooms_;
    bool roomListSeen_ = false;
    double lobbySince_ = -1;
    double joiningSince_ = -1;
    int namingTries_ = 0;
    bool markedBot_ = false;
    int markTries_ = 0;
    bool createFailed_ = false;
    bool joinFailed_ = false;
    double playReadySince_ = -1;

    // The current turn as this hand sees it, as a guesser: the picture on show when the turn
    // began (the last turn's), the one looked at last.
    Guesser guesser_;
    std::string turnKey_;
    double wordTapAt_ = -1;
    const Sprite* turnStartPicture_ = nullptr;
    uint64_t turnStartVersion_ = 0;
    const Texture* lookedAt_ = nullptr;
    uint64_t lookedVersion_ = 0;
    double nextLookAt_ = 0;
    bool sawPicture_ = false;
    // Now and then a guesser sends an emoticon: its own entry opens the panel, a face is tapped.
    double nextEmoteAt_ = -1;

    // As the artist: the turn's sketch on the canvas, the stroke and point under way.
    struct PlannedStroke {
        int colour = 0;
        int width = 2;
        std::vector<Vec2> points;
    };
    std::string sketchKey_;
    std::vector<PlannedStroke> sketch_;
    size_t strokeIndex_ = 0;
    size_t pointIndex_ = 0;
    double nextStrokeAt_ = 0;
    int colourInHand_ = -1;
    bool pointerDown_ = false;

    // A filler's bot: the room and actor it has told the roster of.
    std::string rosterRoom_;
    int rosterActor_ = 0;

    bool reported_ = false;
    double finishedSince_ = 0;
    int listenerHook_ = 0;
};

}  // namespace pendrix::bot
