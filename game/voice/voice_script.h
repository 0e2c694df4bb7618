// The voice connection of the game: puts this device into the voice room named after the game
// room (creating it when it is the first there) and switches the microphone.
//
// Trust: the microphone transmits only while the player asked for it. Mute(true) stops the
// transmission and Mute(false) starts it; a player starts muted. The voice room belongs to the
// game room: the connection starts when the game room is joined and ends when it is left (the
// relay admits no one else).
#pragma once

#include <memory>
#include <string>

#include "platform/multiplayer.h"
#include "platform/voice.h"

namespace pendrix {

class VoiceScript : public Component, public VoiceCallbacks {
  public:
    Ref<VoiceConnection> voiceConnection;
    bool autoTransmit = false;
    std::string RoomName;
    VoiceRoomOptions roomOptions;
    VoiceLobby typedLobby;

    static inline PerRuntime<Ref<VoiceScript>> instance;

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    void ConnectToVoice();
    void ConnectNow();
    void Mute(bool isMuted);

    // The voice service's callbacks.
    void OnConnectedToMaster() override;
    void OnJoinedRoom(const std::string& roomName) override;
    void OnJoinRandomFailed(int code, const std::string& message) override;
    void OnJoinRoomFailed(int code, const std::string& message) override;
    void OnDisconnected(VoiceDisconnectCause cause) override;

    // The game room's notices, through a watcher of the multiplayer service.
    void OnGameRoomJoined();
    void OnGameRoomLeft();

  private:
    class GameRoomWatch;
    void MakeSureRecorderExists();
    VoiceService& voice() const;
    std::unique_ptr<GameRoomWatch> watch_;
};

// The long-lived object that carries the voice connection; a second copy (a scene loaded
// again) removes itself.
VoiceScript& CreateVoiceChat(Runtime& runtime);

}  // namespace pendrix
