#include "voice/voice_script.h"

#include "protocol/codes.h"

namespace pendrix {

// Hears the game room's notices for the voice script: the names of the multiplayer service's
// callbacks overlap the voice service's, so they are kept on an object of their own.
class VoiceScript::GameRoomWatch : public NetCallbacks {
  public:
    explicit GameRoomWatch(VoiceScript& owner) : owner_(owner) {}
    void OnJoinedRoom() override { owner_.OnGameRoomJoined(); }
    // A lost game link is not a leave: the voice link goes its own way (it leaves the voice
    // room once the game room is gone, and reconnects only while there is one).
    void OnLeftRoom() override { owner_.OnGameRoomLeft(); }

  private:
    VoiceScript& owner_;
};

namespace {

std::string Format(std::string text, const std::vector<std::string>& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string key = "{" + std::to_string(i) + "}";
        if (auto at = text.find(key); at != std::string::npos)
            text.replace(at, key.size(), args[i]);
    }
    return text;
}

}  // namespace

VoiceService& VoiceScript::voice() const {
    return VoiceService::Of(runtime());
}

void VoiceScript::Awake() {
    if (!KeepSingleInstance(instance, *this)) return;
    voiceConnection = GetComponent<VoiceConnection>();
    watch_ = std::make_unique<GameRoomWatch>(*this);
}

void VoiceScript::OnEnable() {
    if (instance->get() != this) return;
    voice().AddCallbackTarget(this);
    if (watch_) Network::Of(runtime()).AddCallbackTarget(watch_.get());
}

void VoiceScript::OnDisable() {
    voice().RemoveCallbackTarget(this);
    if (watch_) Network::Of(runtime()).RemoveCallbackTarget(watch_.get());
}

void VoiceScript::OnDestroy() {
    if (watch_) Network::Of(runtime()).RemoveCallbackTarget(watch_.get());
}

void VoiceScript::ConnectToVoice() {
    const NetRoom* room = Network::Of(runtime()).CurrentRoom();
    RoomName = room ? room->name : "";
    ConnectNow();
}

void VoiceScript::ConnectNow() {
    if (voiceConnection) voiceConnection->ConnectUsingSettings();
}

// Trust the icon: muted means nothing goes out. (autoTransmit follows the flag, so a join
// after an unmute transmits at once, and one after a mute does not.)
void VoiceScript::Mute(bool isMuted) {
    // One line per change: whether a player could be heard is the first question about voice.
    if (autoTransmit == isMuted)
        LogLine(isMuted ? "voice: microphone off" : "voice: microphone on");
    autoTransmit = !isMuted;
    MakeSureRecorderExists();
    if (Recorder* recorder = voiceConnection ? voiceConnection->PrimaryRecorder() : nullptr)
        recorder->transmitEnabled = !isMuted;
}

void VoiceScript::MakeSureRecorderExists() {
    if (!voiceConnection || voiceConnection->PrimaryRecorder()) return;
    Recorder* recorder = gameObject().GetComponent<Recorder>();
    if (!recorder) recorder = &gameObject().AddComponent<Recorder>();
    voiceConnection->SetPrimaryRecorder(recorder);
}

void VoiceScript::OnConnectedToMaster() {
    voice().OpJoinOrCreateRoom(RoomName, roomOptions, typedLobby);
}

void VoiceScript::OnJoinedRoom(const std::string& roomName) {
    MakeSureRecorderExists();
    if (Recorder* recorder = voiceConnection ? voiceConnection->PrimaryRecorder() : nullptr)
        recorder->transmitEnabled = autoTransmit;
    LogLine("Voice room joined " + roomName);
}

void VoiceScript::OnJoinRandomFailed(int code, const std::string& message) {
    if (code == protocol::op_error::kNoRandomVoiceRoom) {
        voice().OpCreateRoom(RoomName, roomOptions, typedLobby);
        return;
    }
    LogError(Format("OnJoinRandomFailed errorCode={0} errorMessage={1}",
                    {std::to_string(code), message}));
}

void VoiceScript::OnJoinRoomFailed(int code, const std::string& message) {
    LogError(Format("OnJoinRoomFailed roomName={0} errorCode={1} errorMessage={2}",
                    {RoomName, std::to_string(code), message}));
}

void VoiceScript::OnDisconnected(VoiceDisconnectCause cause) {
    if (cause == VoiceDisconnectCause::None ||
        cause == VoiceDisconnectCause::DisconnectByClientLogic)
        return;
    LogError(Format("OnDisconnected cause={0}", {VoiceCauseName(cause)}));
}

void VoiceScript::OnGameRoomJoined() {
    ConnectToVoice();
}

void VoiceScript::OnGameRoomLeft() {
    autoTransmit = false;
    if (Recorder* recorder = voiceConnection ? voiceConnection->PrimaryRecorder() : nullptr)
        recorder->transmitEnabled = false;
    voice().Disconnect();
}

VoiceScript& CreateVoiceChat(Runtime& runtime) {
    GameObject& object = runtime.CreateObject("VoiceChat");
    object.AddComponent<VoiceConnection>();
    return object.AddComponent<VoiceScript>();
}

}  // namespace pendrix
