// The game context: the one object that outlives every scene. It holds the current room's
// settings, the player's social profile, the run's web service client and the profile pictures,
// routes between the scenes "Menu", "RoomOptions" and "Game", and ends a game for a player who
// is left alone in it.
//
// Lifetime: the first GameEngine created becomes `instance` and survives scene loads; a later
// copy (a scene that holds one loaded again) removes itself, so the first one's settings last
// for the whole run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/multiplayer.h"
#include "webservice/services.h"

namespace pendrix {

struct PlayerStruct {
    std::string Id;
    std::string firstname;
    std::string lastname;
    std::string fullname;
    int profileImageID = 0;
};

class GameEngine : public Component, public NetCallbacks {
  public:
    static inline PerRuntime<Ref<GameEngine>> instance;

    PlayerStruct myPlayer;
    int MaxRoundScore = 1000;
    int DrawingTime = 60;
    std::string lang = "EN";
    // The create-game screen's option "Letter hints", for the room this client creates.
    bool letterHints = false;
    // Set with the scene.
    Ref<Services> services;
    std::vector<std::shared_ptr<Sprite>> profileImages;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    void BackToLobby();
    void ShowRoomOptions();
    void StartGame();
    void ShowMenu();
    void GetWords();
    void SetMyInfo();
    void destroyDisplays();

    void OnPlayerEnteredRoom(const NetPlayer& player) override;
    void OnPlayerLeftRoom(const NetPlayer& player) override;

    bool isDuplicate() const { return duplicate_; }

  private:
    bool duplicate_ = false;
    bool listening_ = false;
};

// A GameEngine object with its web service client, as the first scene holds it.
GameEngine& CreateGameEngine(Runtime& runtime);

}  // namespace pendrix
