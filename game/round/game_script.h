// The controller of the "Game" scene, one per client. The master client is the authority for
// the turn: it chooses the artist, runs the countdown, judges the guesses and decides when the
// game is over; every other client mirrors the turn through this controller's state stream and
// the remote calls below, and shows its own role.
//
// Trust: every call that only the master client may send is ignored when its sender is not the
// current master client; arguments are bounded (see round_limits.h). A new master client picks
// the turn up from the last streamed state and from the awards of the turn that it saw.
//
// Turn order: the player objects ordered by their network view ids, which the relay hands out in
// creation order, so every client (and every later master client) builds the same list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "calls/remote_calls.h"
#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "platform/toolkit.h"
#include "round/guess_budget.h"
#include "webservice/services.h"

namespace pendrix {

class PlayerScript;
class DrawingSettings;
class FriendScript;
class PlayersScript;
class FinalScoreScript;

// The room property of the option "Letter hints" (int 1: on); a room without it has none.
inline constexpr const char* kLetterHintsProperty = "Hints";
bool RoomHasLetterHints(const NetRoom* room);

class GameScript : public Component, public NetCallbacks, public NetStreamObserver {
  public:
    static inline PerRuntime<Ref<GameScript>> instance;

    // Round state; the first five are streamed by the master client.
    int counter = 0;
    int initRoundCounter = 50;
    int userTurnIndex = -1;
    int userIndexCount = -1;
    bool isPickingAWord = false;
    std::string wordPicked;
    int wordMulti = 1;
    int countPlayersWhoGuessedTheWord = 0;
    bool didGameEnd = false;

    // Assigned by the local player object.
    Ref<PlayerScript> myPlayerScript;

    // Set up with the scene.
    std::vector<Ref<FriendScript>> friendScripts;  // at least 5, the room's player limit
    Ref<PlayersScript> playersScript;
    Ref<FinalScoreScript> finalScoreScript;
    Ref<Services> services;  // the one on this object when unset
    Ref<GameObject> drawingPanel;
    // The artist's tools, on drawingPanel.
    Ref<DrawingSettings> drawingSettings;
    Ref<GameObject> imgFromPlayer;
    Ref<Label> txtCounter;
    Ref<Label> txtMaxWinningScore;
    Ref<Label> txtNumberOfLetters;
    Ref<Label> txtWordPicked;
    Ref<Image> iconCounter;
    Ref<Image> iconTrophy;
    Color normalColor{1, 1, 1, 1};
    Color timerLessThan10Color{0.93f, 0.26f, 0.21f, 1};
    Ref<GameObject> infoCanvas;
    Ref<GameObject> gameEndedCanvas;
    Ref<InputField> txtInput;
    // The local guesser's own pace (SendWord).
    GuessBudget myGuesses;
    Ref<GameObject> inputGameobject;
    Ref<GameObject> emoticonsCanvas;
    Ref<Image> imgHudEffect;  // with a TweenAlpha on its object
    Color wrongColor{0.86f, 0.1f, 0.1f, 0.6f};

    // The drawing and guess-input operations the turn calls, bound by the game scene to the
    // canvas, the tools, the picture transfer and the guess input; unbound ones do nothing.
    struct Links {
        std::function<void()> ResetCanvas;          // the tools' ResetCanvas
        std::function<void(bool)> SetCanDraw;       // drawing on the local canvas on / off
        std::function<void()> PrepareFirstPicture;  // the transfer's first reference picture
        std::function<void()> DrawingTransferStep;  // the transfer's per-frame step
        std::function<void(bool)> ShowKeyboard;     // the guess input on / off
        std::function<void()> SelectBrush;          // the tools back to the brush
        // The album of the game's pictures: a turn's word and artist are known; a turn ends.
        std::function<void(const std::string&, const std::string&)> AlbumTurnStarted;
        std::function<void()> AlbumTurnEnded;
    } links;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void Start() override;
    void Update() override;

    // Turn loop.
    void StartNewRound();
    void WordPicked(const std::string& word, int multi, const std::vector<std::string>& allwords);
    void CheckIfRoundEnded();
    void ForceEndGame();
    void UpdateFriends();
    void BackToLobby();
    void ShowFinalScene();
    void ShowEmojiesPanel();
    // Sends RPCPlayEmojiForPlayer(ID, the local player's actor number) to every client.
    void PlayEmojiForPlayer(int ID);

    // Remote call handlers, after their checks.
    void RPCPickAWord(int idx);
    void RPCWordPicked(const std::string& word, int multi,
                       const std::vector<std::string>& allwords);
    void RPCCheckIfRoundEnded();
    void RPCGameEnded();
    void RPCCheckIfWordCorrect(const std::string& word, int userIndex);
    void RPCAddUserScore(int userIndex, int score);
    void RPCWrongAnswer(int userIDX);
    void RPCHideHeader();
    void RPCShowHint(const std::string& word, const std::vector<std::string>& allwords);
    void RPCShowPreviousWord(const std::string& prevWord);
    // Believed only from the player it names and for an emoticon the game knows.
    void RPCPlayEmojiForPlayer(int ID, int userIndex);

    // The calls of receiver Game (calls/remote_calls.def): who may send each and its bounds,
    // then the handler above. A call that fails a check is dropped with one log line.
    void On(calls::RPCPickAWord, const RpcCall& c, int32_t idx);
    void On(calls::RPCWordPicked, const RpcCall& c, std::string word, int32_t multi,
            std::vector<std::string> allwords);
    void On(calls::RPCSkipTurn, const RpcCall& c);
    void On(calls::RPCCheckIfRoundEnded, const RpcCall& c);
    void On(calls::RPCGameEnded, const RpcCall& c);
    void On(calls::RPCCheckIfWordCorrect, const RpcCall& c, std::string word, int32_t userIndex);
    void On(calls::RPCAddUserScore, const RpcCall& c, int32_t userIndex, int32_t score);
    void On(calls::RPCWrongAnswer, const RpcCall& c, int32_t userIDX);
    void On(calls::RPCHideHeader, const RpcCall& c);
    void On(calls::RPCShowHint, const RpcCall& c, std::string word,
            std::vector<std::string> allwords);
    void On(calls::RPCShowPreviousWord, const RpcCall& c, std::string prevWord);
    void On(calls::RPCPlayEmojiForPlayer, const RpcCall& c, int32_t ID, int32_t userIndex);
    // From the master client, to a player who took its place back (game_script_return.cpp).
    void On(calls::RPCWelcomeBack, const RpcCall& c, int32_t former, int32_t points);

    int CalculateScore(int c, int n) const;
    int CalculateScoreToArtist(int c, int n) const;

    // A turn's word is being drawn: chat is then among the artist and those who guessed.
    bool IsDrawing() const { return !didGameEnd && !wordPicked.empty() && userTurnIndex > 0; }
    // The artist, or a guesser whom the master client paid for this turn's word.
    bool HasWordOfTurn(int actor) const;

    // The actor numbers of the player objects in turn order (a player who came back stands
    // where it stood before it left).
    std::vector<int> TurnOrder() const;

    // What this client believes of a player's streamed score: no more than the master client's
    // awards to that player have given it (on top of what it had when a late joiner first saw
    // it). A player's own stream alone never wins the game.
    int BelievedScore(int actor, int streamed);

    void OnPlayerEnteredRoom(const NetPlayer& player) override;
    void OnPlayerLeftRoom(const NetPlayer& player) override;
    void OnMasterClientSwitched(const NetPlayer& newMaster) override;
    // The relay vouches that `actor` is the player who was `former`: it keeps former's points
    // and place in the turn order.
    void OnPlayerReturned(int actor, int former) override;
    void OnSerializeView(NetStream& stream, int senderActor) override;

    NetworkView* view() const { return view_.get(); }
    // How many turns this client has seen announced (RPCPickAWord accepted).
    int turnsAnnounced() const { return turnsAnnounced_; }

  private:
    Task IEPickAWorld();
    Task FetchWordLists();
    bool HaveWordLists() const;
    bool DrawFourWords(std::array<std::string, 4>& words, std::array<int32_t, 4>& multies) const;
    void SettingsArrived();
    Task StartCountDown();
    Task AnimateWrongHud();

    void ShowPreviousWordFor(const std::string& prevWord, int artist);
    bool FromMaster(const RpcCall& call) const;
    bool FromSelf(const RpcCall& call) const;
    void Ignore(const RpcCall& call, const char* why) const;
    bool IsLocalArtist() const;
    void SetHeaderVisible(bool on);
    void SetHeaderColour(Color colour);
    void CloseEmoticonsIfOpen();
    void CloseWordChoice();
    void DeactivateGuessField();
    void ClearGuessInput();
    int DrawingTime() const;
    Network& net() const { return Network::Of(runtime()); }

    Ref<NetworkView> view_;
    bool listening_ = false;
    // The master client takes one word per turn.
    bool wordAccepted_ = false;
    // The artist of the turn that the last RPCShowPreviousWord sent from here closed.
    int previousArtistSent_ = -1;
    int turnsAnnounced_ = 0;

    // Who has guessed the word this turn (one correct guess each): on the master client from
    // its own judgement, on every other client from the master client's awards, so a new master
    // client knows it. The master client also keeps how many guesses each guesser may still
    // send now.
    bool TakeGuess(int guesser);
    void ArmArtistDeadline();
    std::vector<int> guessedThisTurn_;
    std::map<int, GuessBudget> guessBudget_;
    // Every client: the points each actor was given by RPCAddUserScore in this game, and for a
    // late joiner the score each had when it first saw it.
    std::map<int, int> awarded_;
    std::map<int, int> scoreBase_;
    // A player who came back: the actor it was before, for the turn order; and on the returning
    // client the points the master client gave back, until its player object is there.
    std::map<int, int> formerOf_;
    // Each player's place in the turn order: the view id of its first player object.
    mutable std::map<int, int> placeOf_;
    int PlaceOf(int actor, int viewId) const;
    int welcomeBackPoints_ = -1;
    int revealedLetters_ = 0;
    void ShowLetterHints();
    // The guessers' blanks of the turn's word and its letter count, as the turn starts.
    void ShowBlanks(const std::string& word);
    std::set<int> welcomed_;
    void ApplyWelcomeBack();
    void WelcomeBackReturned();
    bool sawRoundState_ = false;
    bool lateJoiner_ = false;
};

}  // namespace pendrix
