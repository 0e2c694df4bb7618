// The game's voice service (voice.h) over the relay's voice rooms: one per runtime.
//
// Threading: the frame loop polls the voice client in BeforeUpdate, delivers the callbacks,
// forwards the game relay's fresh passes, moves audio frames between the link and the mixer,
// and keeps one speaker object per remote member. The audio devices run on their own threads
// against the mixer (voice_mixer.h).
//
// Trust and lifetime: the voice room is the game room's; a client that is no longer in that
// game room leaves it here, and the relay enforces the same through the pass's expiry.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/relay/network.h"
#include "platform/relay/voice_client.h"
#include "platform/relay/voice_mixer.h"
#include "platform/voice.h"

namespace pendrix {

class RelayVoice : public VoiceService {
  public:
    // Makes a RelayVoice the runtime's VoiceService (replacing any other), with the audio
    // devices of VoiceService::SetAudioIoFactory.
    static RelayVoice& Install(Runtime& runtime, RelayNetwork::LinkFactory links);

    RelayVoice(Runtime& runtime, RelayNetwork::LinkFactory links, VoiceAudioIoFactory audio);
    ~RelayVoice() override;

    void SetAddress(std::string address) override { address_ = std::move(address); }
    bool ConnectUsingSettings() override;
    void Disconnect() override;
    bool IsConnected() const override { return client_->connected(); }
    bool InRoom() const override { return client_->inRoom(); }
    std::string RoomName() const override { return client_->room(); }

    bool OpJoinOrCreateRoom(const std::string& name, const VoiceRoomOptions& options,
                            const VoiceLobby& lobby) override;
    bool OpCreateRoom(const std::string& name, const VoiceRoomOptions& options,
                      const VoiceLobby& lobby) override;
    bool OpJoinRandomRoom() override;
    bool OpLeaveRoom() override;

    bool IsTransmitting() const override;
    bool HasMicrophone() const override { return !audioTried_ || opened_.microphone; }
    Recorder* primaryRecorder() const override { return recorder_.get(); }
    void SetPrimaryRecorder(Recorder* recorder) override { recorder_ = recorder; }

    void AddCallbackTarget(VoiceCallbacks* target) override;
    void RemoveCallbackTarget(VoiceCallbacks* target) override;

    relay::VoiceMixer& mixer() { return *mixer_; }
    relay::VoiceClient& client() { return *client_; }
    void SetAudioIoFactory(VoiceAudioIoFactory audio) { audioFactory_ = std::move(audio); }

  private:
    enum class Op { None, JoinOrCreate, Create, JoinRandom };
    void BeforeUpdate();
    void Deliver(relay::VoiceEvent& event);
    void Notify(const std::function<void(VoiceCallbacks&)>& call);
    bool SendJoin(uint8_t op);
    void AddSpeaker(int actor);
    void RemoveSpeaker(int actor);
    void ClearSpeakers();
    void StartAudio();
    void StopAudio();
    void FollowGameRoom();
    const relay::ClientVoicePass* GamePass() const;

    Runtime& runtime_;
    std::unique_ptr<relay::VoiceClient> client_;
    std::unique_ptr<relay::VoiceMixer> mixer_;
    VoiceAudioIoFactory audioFactory_;
    std::unique_ptr<VoiceAudioIo> audio_;
    VoiceAudioIo::Opened opened_;
    bool audioTried_ = false;
    std::string address_;
    Ref<Recorder> recorder_;
    std::vector<VoiceCallbacks*> targets_;
    std::unordered_map<int, Ref<GameObject>> speakers_;
    Op op_ = Op::None;
    std::string opRoom_;
    bool wantConnected_ = false;
    bool askedDisconnect_ = false;
    double reconnectAt_ = -1;
    uint32_t renewedExpiry_ = 0;
    uint32_t joinedEpoch_ = 0;
    double nextStatsAt_ = 0;
    int hook_ = 0;
};

}  // namespace pendrix
