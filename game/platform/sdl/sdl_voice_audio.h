// The voice chat's audio devices through SDL2: the default microphone and the default output,
// 48 kHz mono, in blocks of 10 ms. Kept apart from the sound effects' mixer: voice opens
// devices of its own while the player is in a voice room.
//
// Threading: SDL calls the engine from its audio threads; Stop closes both devices, which
// waits for a running callback to end.
#pragma once

#include <memory>
#include <string>

#include "platform/voice.h"

namespace pendrix {

// The factory for VoiceService::SetAudioIoFactory. With `microphone` false only the output
// opens (a listener that has no business recording).
VoiceAudioIoFactory SdlVoiceAudioFactory(bool microphone = true);

// On SDL's file-writing audio driver ("disk") the voice plays into a file of its own beside the
// effects' file SDL_DISKAUDIOFILE: "out/effects.raw" -> "out/effects-voice.raw".
std::string DiskVoiceOutputFile(const std::string& effectsFile);

// Feeds the microphone side from `source` (a file, for bots and tests) and plays through SDL.
VoiceAudioIoFactory SdlVoiceOutputWith(VoiceAudioIoFactory source);

}  // namespace pendrix
