// What voice.h holds besides the service itself: the cause names, the recorder's state and the
// lookup of the runtime's service, which the program's backend installs.
#include <cstdlib>

#include "platform/voice.h"

namespace pendrix {

std::string VoiceCauseName(VoiceDisconnectCause cause) {
    switch (cause) {
        case VoiceDisconnectCause::None:
            return "None";
        case VoiceDisconnectCause::DisconnectByClientLogic:
            return "DisconnectByClientLogic";
        case VoiceDisconnectCause::ExceptionOnConnect:
            return "ExceptionOnConnect";
        case VoiceDisconnectCause::ServerTimeout:
            return "ServerTimeout";
        case VoiceDisconnectCause::DisconnectByServerLogic:
            return "DisconnectByServerLogic";
        case VoiceDisconnectCause::InvalidAuthentication:
            return "InvalidAuthentication";
    }
    return "Unknown";
}

bool Recorder::IsCurrentlyTransmitting() const {
    VoiceService& voice = VoiceService::Of(runtime());
    return voice.primaryRecorder() == this && voice.IsTransmitting();
}

VoiceService& VoiceService::Of(Runtime& runtime) {
    if (auto* voice = runtime.GetService<VoiceService>()) return *voice;
    runtime.log().Line("no voice service installed on this runtime");
    std::abort();
}

}  // namespace pendrix
