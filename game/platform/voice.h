// The voice chat service as the game sees it: a connection component with its own settings,
// join-or-create of a named voice room, a microphone recorder with a transmit switch, and one
// speaker object (tagged "Speaker") per remote player, bound to that player's actor number.
// Implemented over the relay's voice rooms in platform/relay; the audio devices come from
// platform/sdl (or a file, for bots), through VoiceAudioIo.
//
// Threading: everything here runs on the runtime's thread; callbacks are delivered in the
// frame loop (FramePhase::BeforeUpdate). Audio itself never runs there: the devices call
// VoiceAudioEngine from their own threads, and nothing the frame does waits for them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace pendrix {

enum class VoiceDisconnectCause {
    None,
    DisconnectByClientLogic,  // asked for by this client
    ExceptionOnConnect,       // the voice relay could not be reached
    ServerTimeout,
    DisconnectByServerLogic,  // the voice relay closed the connection
    InvalidAuthentication,    // no pass for the voice room (not in the game room)
};
std::string VoiceCauseName(VoiceDisconnectCause cause);

// Error code of a random join that found no voice room.
inline constexpr int kVoiceNoRandomMatchFound = 32760;

struct VoiceRoomOptions {
    int maxPlayers = 5;
};
struct VoiceLobby {
    std::string name;  // empty: the default lobby
};

class VoiceCallbacks {
  public:
    virtual ~VoiceCallbacks() = default;
    virtual void OnConnected() {}
    virtual void OnConnectedToMaster() {}
    virtual void OnJoinedRoom(const std::string& /*roomName*/) {}
    virtual void OnCreatedRoom() {}
    virtual void OnCreateRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRoomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnJoinRandomFailed(int /*code*/, const std::string& /*message*/) {}
    virtual void OnLeftRoom() {}
    virtual void OnDisconnected(VoiceDisconnectCause /*cause*/) {}
};

// The microphone: it transmits while transmitEnabled is set and a microphone is there.
class Recorder : public Component {
  public:
    bool transmitEnabled = false;
    // Audio is going out now (transmission on, a microphone open, in a voice room).
    bool IsCurrentlyTransmitting() const;
};

// The volume a speaker plays at (0..1); a speaker silenced on this client plays nothing.
class VoiceAudioSource : public Component {
  public:
    float volume = 1.0f;
    bool mute = false;
};

// Plays one remote player's voice. Created by the voice service on the object it makes for
// each remote member of the voice room; that object carries a VoiceAudioSource too.
class Speaker : public Component {
  public:
    int remoteActorNumber() const { return actor_; }

  private:
    friend class RelayVoice;
    int actor_ = 0;
};

// What the audio devices drive: the microphone's samples go in, the mix comes out. 48 kHz,
// mono, signed 16-bit. Both are called from the devices' own threads and never block on the
// game.
class VoiceAudioEngine {
  public:
    virtual ~VoiceAudioEngine() = default;
    virtual void Capture(const int16_t* samples, size_t count) = 0;
    virtual void Render(int16_t* out, size_t count) = 0;
};

inline constexpr int kVoiceSampleRate = 48000;

// A microphone and an output. Start opens them and begins calling the engine; a device that
// has no microphone still plays, one that has no output still records. Stop ends every call
// into the engine before it returns.
class VoiceAudioIo {
  public:
    virtual ~VoiceAudioIo() = default;
    struct Opened {
        bool microphone = false;
        bool output = false;
        std::string error;  // what is missing, for the log
    };
    virtual Opened Start(VoiceAudioEngine& engine) = 0;
    virtual void Stop() = 0;
};
using VoiceAudioIoFactory = std::function<std::unique_ptr<VoiceAudioIo>()>;

// The runtime's voice service. The connection components of the game reach it; the program
// installs the backend (platform/relay/backends.h) with the multiplayer service's.
class VoiceService {
  public:
    virtual ~VoiceService() = default;
    static VoiceService& Of(Runtime& runtime);
    // Where audio devices come from (platform/sdl, or a file for bots); none: no audio.
    static void SetAudioIoFactory(Runtime& runtime, VoiceAudioIoFactory factory);

    // The address of the voice relay (the "voice" setting unless set).
    virtual void SetAddress(std::string address) = 0;
    virtual bool ConnectUsingSettings() = 0;
    virtual void Disconnect() = 0;
    virtual bool IsConnected() const = 0;
    virtual bool InRoom() const = 0;
    virtual std::string RoomName() const = 0;

    virtual bool OpJoinOrCreateRoom(const std::string& name, const VoiceRoomOptions& options,
                                    const VoiceLobby& lobby) = 0;
    virtual bool OpCreateRoom(const std::string& name, const VoiceRoomOptions& options,
                              const VoiceLobby& lobby) = 0;
    virtual bool OpJoinRandomRoom() = 0;
    virtual bool OpLeaveRoom() = 0;

    // Audio is going out: in a voice room, a microphone open, the recorder transmitting.
    virtual bool IsTransmitting() const = 0;
    // A microphone could be opened (known once audio started; true before).
    virtual bool HasMicrophone() const = 0;

    virtual Recorder* primaryRecorder() const = 0;
    virtual void SetPrimaryRecorder(Recorder* recorder) = 0;

    virtual void AddCallbackTarget(VoiceCallbacks* target) = 0;
    virtual void RemoveCallbackTarget(VoiceCallbacks* target) = 0;
};

// The connection component: the game's handle on the runtime's voice service.
class VoiceConnection : public Component {
  public:
    VoiceService& Client() const { return VoiceService::Of(runtime()); }
    bool ConnectUsingSettings() { return Client().ConnectUsingSettings(); }
    Recorder* PrimaryRecorder() const { return Client().primaryRecorder(); }
    void SetPrimaryRecorder(Recorder* recorder) { Client().SetPrimaryRecorder(recorder); }
};

}  // namespace pendrix
