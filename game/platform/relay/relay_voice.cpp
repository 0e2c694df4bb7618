/*
 * Runs a client's voice chat: it joins the voice room of the game room the client is in, sends the
 * recorder's audio and plays the other members'. BeforeUpdate drives it each frame, handing the
 * voice client's events to Deliver, which manages audio and speakers and tells the callback
 * targets. Admission rests on the pass held by the game's RelayNetwork, so the game room must be
 * joined first, and FollowGameRoom leaves when that pass no longer fits. One room operation runs
 * at a time, kept in op_ and opRoom_ until it is answered or the connection ends.
 */
#include "platform/relay/relay_voice.h"

#include <algorithm>

#include "protocol/codes.h"

namespace pendrix {

using namespace relay;

namespace {

// Keeps the factory as a service of the runtime, so it can be set before any RelayVoice exists;
// Install picks it up from here.
struct AudioFactorySlot {
    VoiceAudioIoFactory factory;
};

VoiceDisconnectCause CauseOf(const voice_event::Disconnected& d) {
    switch (d.cause) {
        case LinkCause::ClosedByClient:
            return VoiceDisconnectCause::DisconnectByClientLogic;
        case LinkCause::ConnectFailed:
            return VoiceDisconnectCause::ExceptionOnConnect;
        case LinkCause::Timeout:
            return VoiceDisconnectCause::ServerTimeout;
        // The callbacks have no separate cause for a lost link, so it is reported like a close by
        // the relay.
        case LinkCause::Lost:
        case LinkCause::ClosedByRelay:
            return VoiceDisconnectCause::DisconnectByServerLogic;
    }
    return VoiceDisconnectCause::DisconnectByServerLogic;
}

}  // namespace

void VoiceService::SetAudioIoFactory(Runtime& runtime, VoiceAudioIoFactory factory) {
    auto* slot = runtime.GetService<AudioFactorySlot>();
    if (!slot) {
        runtime.SetService(std::make_shared<AudioFactorySlot>());
        slot = runtime.GetService<AudioFactorySlot>();
    }
    // Copied, not moved, because the running voice service may need the factory on the next line.
    slot->factory = factory;
    if (auto* voice = dynamic_cast<RelayVoice*>(runtime.GetService<VoiceService>()))
        voice->SetAudioIoFactory(std::move(factory));
}

RelayVoice& RelayVoice::Install(Runtime& runtime, RelayNetwork::LinkFactory links) {
    VoiceAudioIoFactory audio;
    if (auto* slot = runtime.GetService<AudioFactorySlot>()) audio = slot->factory;
    auto voice = std::make_shared<RelayVoice>(runtime, std::move(links), std::move(audio));
    RelayVoice& ref = *voice;
    // The runtime now shares ownership, so the returned reference holds for as long as this
    // service stays installed.
    runtime.SetService<VoiceService>(voice);
    return ref;
}

// The link factory is called once; the client keeps that link through later connects. Its settings
// stay at their defaults until ConnectUsingSettings fills them.
RelayVoice::RelayVoice(Runtime& runtime, RelayNetwork::LinkFactory links, VoiceAudioIoFactory audio)
    : runtime_(runtime),
      client_(std::make_unique<VoiceClient>(links(), ClientSettings{})),
      mixer_(std::make_unique<VoiceMixer>()),
      audioFactory_(std::move(audio)) {
    hook_ = runtime_.AddFrameHook(FramePhase::BeforeUpdate, [this] { BeforeUpdate(); });
}

RelayVoice::~RelayVoice() {
    // The hook captures this, so it goes first. Audio is stopped before the members are destroyed
    // because the device was started on mixer_.
    runtime_.RemoveFrameHook(hook_);
    StopAudio();
}

bool RelayVoice::ConnectUsingSettings() {
    ClientSettings settings;
    // An address set on this object wins over the runtime's "voice" setting.
    settings.address = address_.empty() ? runtime_.settings().Get("voice") : address_;
    if (auto* net = dynamic_cast<RelayNetwork*>(&Network::Of(runtime_))) {
        settings.appId = net->client().settings().appId;
        settings.gameVersion = net->client().settings().gameVersion;
    }
    client_->SetSettings(settings);
    wantConnected_ = true;
    askedDisconnect_ = false;
    // A negative time means no retry is pending; a fresh connect replaces one that was.
    reconnectAt_ = -1;
    return client_->Connect(runtime_.time());
}

void RelayVoice::Disconnect() {
    wantConnected_ = false;
    reconnectAt_ = -1;
    // Makes the Disconnected event count as the client's own wish whatever cause the link gives,
    // so no retry follows.
    askedDisconnect_ = true;
    client_->Disconnect();
}

// Null when the game network is not a RelayNetwork or holds no pass. Callers fetch it anew each
// time instead of keeping the pointer.
const ClientVoicePass* RelayVoice::GamePass() const {
    auto* net = dynamic_cast<RelayNetwork*>(runtime_.GetService<Network>());
    return net ? net->client().voicePass() : nullptr;
}

// Expects op_ and opRoom_ to be set. Without a matching pass, the failure callback runs before
// this returns false.
bool RelayVoice::SendJoin(uint8_t op) {
    const ClientVoicePass* pass = GamePass();
    if (!pass || (op != protocol::op_kind::kJoinRandom && pass->room != opRoom_)) {
        // Not in that game room: the relay would refuse; say so as it would.
        std::string message = "not in the game room " + opRoom_;
        Op was = op_;
        // Cleared before the callbacks, so that one of them can start another operation.
        op_ = Op::None;
        Notify([&](VoiceCallbacks& t) {
            if (was == Op::JoinRandom)
                t.OnJoinRandomFailed(protocol::op_error::kNotAdmitted, message);
            else if (was == Op::Create)
                t.OnCreateRoomFailed(protocol::op_error::kNotAdmitted, message);
            else
                t.OnJoinRoomFailed(protocol::op_error::kNotAdmitted, message);
        });
        return false;
    }
    // Remembers which pass was used; FollowGameRoom compares the epoch to notice another stay and
    // the expiry to notice a renewed pass.
    renewedExpiry_ = pass->expires;
    joinedEpoch_ = pass->epoch;
    return client_->Join(op, *pass);
}

// Tries to join first; Deliver turns a "no such room" answer into a create. Returns false without
// a callback when not connected, already in a room or busy. The options and lobby are ignored.
bool RelayVoice::OpJoinOrCreateRoom(const std::string& name, const VoiceRoomOptions&,
                                    const VoiceLobby&) {
    if (!client_->connected() || client_->inRoom() || op_ != Op::None) return false;
    op_ = Op::JoinOrCreate;
    opRoom_ = name;
    return SendJoin(protocol::op_kind::kJoin);
}

bool RelayVoice::OpCreateRoom(const std::string& name, const VoiceRoomOptions&, const VoiceLobby&) {
    if (!client_->connected() || client_->inRoom() || op_ != Op::None) return false;
    op_ = Op::Create;
    opRoom_ = name;
    return SendJoin(protocol::op_kind::kCreate);
}

bool RelayVoice::OpJoinRandomRoom() {
    if (!client_->connected() || client_->inRoom() || op_ != Op::None) return false;
    op_ = Op::JoinRandom;
    const ClientVoicePass* pass = GamePass();
    // Nothing random is left to choose: the room is the one the pass names. Without a pass,
    // SendJoin reports the failure.
    opRoom_ = pass ? pass->room : "";
    return SendJoin(protocol::op_kind::kJoinRandom);
}

// Speakers and audio stay until the Left event arrives and Deliver clears them.
bool RelayVoice::OpLeaveRoom() {
    return client_->Leave();
}

bool RelayVoice::IsTransmitting() const {
    return mixer_->transmitting();
}

void RelayVoice::AddCallbackTarget(VoiceCallbacks* target) {
    if (std::find(targets_.begin(), targets_.end(), target) == targets_.end())
        targets_.push_back(target);
}

void RelayVoice::RemoveCallbackTarget(VoiceCallbacks* target) {
    std::erase(targets_, target);
}

// Walks a copy because a callback may add or remove targets. One removed during the round is
// skipped; one added waits for the next notice.
void RelayVoice::Notify(const std::function<void(VoiceCallbacks&)>& call) {
    auto targets = targets_;
    for (auto* t : targets)
        if (std::find(targets_.begin(), targets_.end(), t) != targets_.end()) call(*t);
}

void RelayVoice::BeforeUpdate() {
    double now = runtime_.time();
    if (reconnectAt_ >= 0 && now >= reconnectAt_ && wantConnected_) {
        // Cleared first so the retry happens once; if it fails, the Disconnected event sets a new
        // time.
        reconnectAt_ = -1;
        if (GamePass()) {
            runtime_.log().Line("voice: reconnecting");
            client_->Connect(now);
        } else {
            wantConnected_ = false;  // no game room to talk in any more
        }
    }
    std::vector<VoiceEvent> events;
    client_->Update(now, events);
    for (auto& e : events)
        Deliver(e);
    FollowGameRoom();

    bool transmit = client_->inRoom() && opened_.microphone && recorder_ &&
                    recorder_->transmitEnabled && recorder_->isActiveAndEnabled();
    mixer_->SetTransmitting(transmit);
    // Frames are taken even when not transmitting and then dropped, so old speech is not sent once
    // transmission resumes.
    for (auto& f : mixer_->TakeOutgoing())
        if (transmit) client_->SendAudio(f.seq, f.payload.data(), f.payload.size());
    if (!speakers_.empty() && now >= nextStatsAt_) {
        nextStatsAt_ = now + 10;
        for (auto& [actor, ref] : speakers_) {
            auto st = mixer_->Stats(actor);
            runtime_.log().Detail(
                "voice: speaker " + std::to_string(actor) + " delay " +
                std::to_string(st.target * 20) + " ms, played " + std::to_string(st.played) +
                ", recovered " + std::to_string(st.recovered) + ", concealed " +
                std::to_string(st.concealed) + ", late " + std::to_string(st.late) + ", dropped " +
                std::to_string(st.dropped));
        }
    }
    for (auto& [actor, ref] : speakers_) {
        GameObject* object = ref.get();
        auto* source = object ? object->GetComponent<VoiceAudioSource>() : nullptr;
        // Silent when the speaker object is gone, has no audio source or is muted.
        mixer_->SetVolume(actor, !source || source->mute ? 0.0f : source->volume);
    }
}

void RelayVoice::FollowGameRoom() {
    if (!client_->inRoom()) return;
    const ClientVoicePass* pass = GamePass();
    // The room name alone is not enough: a pass for the same name with another epoch also ends the
    // voice stay.
    if (!pass || pass->room != client_->room() || pass->epoch != joinedEpoch_) {
        runtime_.log().Line("voice: left the game room, leaving its voice room");
        client_->Leave();
        return;
    }
    // The expiry is stored only when Renew succeeds, so a failed attempt is repeated next frame.
    if (pass->expires != renewedExpiry_ && client_->Renew(*pass)) renewedExpiry_ = pass->expires;
}

void RelayVoice::Deliver(VoiceEvent& event) {
    std::visit(
        [&](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, voice_event::Connected>) {
                Notify([](VoiceCallbacks& t) { t.OnConnected(); });
                Notify([](VoiceCallbacks& t) { t.OnConnectedToMaster(); });
            } else if constexpr (std::is_same_v<E, voice_event::Disconnected>) {
                ClearSpeakers();
                StopAudio();
                op_ = Op::None;
                VoiceDisconnectCause cause = CauseOf(e);
                if (askedDisconnect_) cause = VoiceDisconnectCause::DisconnectByClientLogic;
                // Checked last, so a policy close overrides even a disconnect the client asked
                // for.
                if (e.code == protocol::close_code::kPolicy)
                    cause = VoiceDisconnectCause::InvalidAuthentication;
                if (cause != VoiceDisconnectCause::DisconnectByClientLogic) {
                    runtime_.log().Line("voice: connection ended: " + e.reason);
                    // A loss at 20.0 is retried in the first frame at or after 21.0. Only the
                    // connection is restored; joining again is up to the callback targets.
                    if (wantConnected_) reconnectAt_ = runtime_.time() + 1;
                }
                askedDisconnect_ = false;
                // Comes after the state is settled, so a target may connect again from here, which
                // also cancels the pending retry.
                Notify([&](VoiceCallbacks& t) { t.OnDisconnected(cause); });
            } else if constexpr (std::is_same_v<E, voice_event::Joined>) {
                op_ = Op::None;
                StartAudio();
                for (int actor : e.members)
                    AddSpeaker(actor);
                if (e.created) Notify([](VoiceCallbacks& t) { t.OnCreatedRoom(); });
                Notify([&](VoiceCallbacks& t) { t.OnJoinedRoom(e.room); });
            } else if constexpr (std::is_same_v<E, voice_event::Failed>) {
                namespace err = protocol::op_error;
                // op_ stays JoinOrCreate across both steps, so a create that loses the race can go
                // back to joining.
                if (op_ == Op::JoinOrCreate && e.code == err::kNoSuchRoom) {
                    SendJoin(protocol::op_kind::kCreate);
                    return;
                }
                if (op_ == Op::JoinOrCreate && e.code == err::kNameTaken &&
                    e.op == protocol::op_kind::kCreate) {
                    SendJoin(protocol::op_kind::kJoin);  // created meanwhile by another
                    return;
                }
                Op was = op_;
                op_ = Op::None;
                Notify([&](VoiceCallbacks& t) {
                    // A create that was part of JoinOrCreate is reported as a failed join, since
                    // joining is what the caller asked for.
                    if (e.op == protocol::op_kind::kJoinRandom)
                        t.OnJoinRandomFailed(e.code, e.message);
                    else if (e.op == protocol::op_kind::kCreate && was != Op::JoinOrCreate)
                        t.OnCreateRoomFailed(e.code, e.message);
                    else
                        t.OnJoinRoomFailed(e.code, e.message);
                });
            } else if constexpr (std::is_same_v<E, voice_event::Member>) {
                if (e.present)
                    AddSpeaker(e.actor);
                else
                    RemoveSpeaker(e.actor);
            } else if constexpr (std::is_same_v<E, voice_event::Left>) {
                ClearSpeakers();
                StopAudio();
                if (e.reason != "left")
                    runtime_.log().Line("voice: out of the voice room: " + e.reason);
                Notify([](VoiceCallbacks& t) { t.OnLeftRoom(); });
            } else if constexpr (std::is_same_v<E, voice_event::Audio>) {
                // Audio from an actor without a speaker, such as one who has just left, is
                // dropped.
                if (speakers_.count(e.sender))
                    mixer_->Push(e.sender, e.seq, std::move(e.payload), runtime_.time());
            }
        },
        event);
}

void RelayVoice::AddSpeaker(int actor) {
    // An actor who already has a speaker keeps it, so a repeated member notice makes no second
    // object.
    if (speakers_.count(actor)) return;
    GameObject& object = runtime_.CreateObject("Speaker " + std::to_string(actor));
    object.SetTag("Speaker");
    object.AddComponent<VoiceAudioSource>();
    Speaker& speaker = object.AddComponent<Speaker>();
    speaker.actor_ = actor;
    runtime_.DontDestroyOnLoad(object);
    speakers_[actor] = &object;
    mixer_->AddSpeaker(actor);
}

void RelayVoice::RemoveSpeaker(int actor) {
    auto it = speakers_.find(actor);
    if (it == speakers_.end()) return;
    // The object may already have been destroyed elsewhere; the entry and the mixer's speaker
    // still have to go.
    if (GameObject* object = it->second.get()) runtime_.Destroy(*object);
    speakers_.erase(it);
    mixer_->RemoveSpeaker(actor);
}

void RelayVoice::ClearSpeakers() {
    // The numbers are collected first because RemoveSpeaker erases from the map being walked.
    std::vector<int> actors;
    for (auto& [actor, ref] : speakers_)
        actors.push_back(actor);
    for (int actor : actors)
        RemoveSpeaker(actor);
    mixer_->ClearSpeakers();
}

// Without a working device the room stays joined: opened_ records what is available, and
// BeforeUpdate does not transmit without a microphone.
void RelayVoice::StartAudio() {
    if (audio_) return;
    audioTried_ = true;
    if (!audioFactory_) {
        opened_ = {false, false, "no audio device on this platform"};
    } else {
        audio_ = audioFactory_();
        opened_ =
            audio_ ? audio_->Start(*mixer_) : VoiceAudioIo::Opened{false, false, "no audio device"};
    }
    if (!opened_.error.empty()) runtime_.log().Error("voice: " + opened_.error);
}

void RelayVoice::StopAudio() {
    if (!audio_) return;
    // Stopped before release, also when Start reported an error, because audio_ is kept in that
    // case.
    audio_->Stop();
    audio_.reset();
}

}  // namespace pendrix
