/*
 * Holds the run's volumes and clips and turns sound requests into one-shots on the effects channel
 * and themes on the music channel. Awake must come first: it settles which manager stays and loads
 * the volumes that scale each play. Requests go through a ClipFor lookup that may give an empty
 * clip, which is then skipped. PlayMusic starts the opening theme and leaves the change to the
 * second one to a timed task, which StopMusic and a new PlayMusic cancel.
 */
#include "audio/sound_manager.h"

#include <algorithm>

namespace pendrix {

void WriteFirstLaunchVolumes(Preferences& prefs) {
    // Without this guard each start would put the player's own volumes back to 1 and 0.8.
    if (prefs.GetInt("FirstLaunch") != 0) return;
    prefs.SetFloat("sfxVolume", 1);
    prefs.SetFloat("musicVolume", 0.8f);
    prefs.SetInt("FirstLaunch", 1);
}

void SoundManager::Awake() {
    if (!KeepSingleInstance(instance, *this)) return;
    Preferences& prefs = runtime().prefs();
    // This comes before the reads, so that a first launch reads 1 and 0.8 back.
    WriteFirstLaunchVolumes(prefs);
    musicVolume = prefs.GetFloat("musicVolume");
    sfxVolume = prefs.GetFloat("sfxVolume");
}

void SoundManager::OnDestroy() {
    if (audioSource) audioSource->Stop();
}

Clip SoundManager::ClipFor(SoundType soundType) {
    switch (soundType) {
        case SoundType::Click:
            return clipButtonClick;
        case SoundType::EnterGame:
            return clipEnterGame;
        case SoundType::PlayerJoinedy:
            return clipPlayerJoinedLobby;
        case SoundType::PlayerLeft:
            return clipPlayerLeft;
        case SoundType::KeyboardClick:
            return clipKeyboardClick;
        case SoundType::WrongAnswer: {
            const Clip* three[] = {&clipWrongAnswer1, &clipWrongAnswer2, &clipWrongAnswer3};
            // The bounds are inclusive, so the index is 0, 1 or 2. Drawing changes random_, which
            // keeps this overload from being const.
            return *three[std::uniform_int_distribution<int>(0, 2)(random_)];
        }
        case SoundType::CorrectAnswer:
            return clipCorrectAnswer;
        case SoundType::TimerLess10s:
            return cliptimer10;
        case SoundType::Timer:
            return clipTimer;
        case SoundType::PlayerGuessed:
            return clipPlayerGuessed;
    }
    return nullptr;
}

Clip SoundManager::ClipFor(SoundEmoticons soundEmoji) const {
    switch (soundEmoji) {
        case SoundEmoticons::bling:
            return clipBling;
        case SoundEmoticons::donkey:
            return clipDonkey;
        case SoundEmoticons::bomb:
            return clipBomb;
        case SoundEmoticons::laughing:
            return clipLaughing;
        case SoundEmoticons::readcard:
            return clipRedCard;
        case SoundEmoticons::suicide:
            return clipSuicide;
        case SoundEmoticons::fart:
            return clipFart;
        case SoundEmoticons::sleepy:
            return clipSleepy;
        case SoundEmoticons::tarzan:
            return clipTarzan;
    }
    return clip;
}

void SoundManager::PlaySound(SoundType soundType) {
    // At 4096 entries the oldest 2048 go, leaving 2049 after the push; dropping half at once
    // avoids shifting the list on every request.
    if (played_.size() >= kHistory) played_.erase(played_.begin(), played_.begin() + kHistory / 2);
    // Noted before the lookup, so requests that play nothing count too.
    played_.push_back(soundType);
    Clip chosen = ClipFor(soundType);
    if (chosen && audioSource) audioSource->PlayOneShot(chosen, sfxVolume * 0.5f);
}

void SoundManager::PlayWinnerSound() {
    if (clipWinner && audioSource) audioSource->PlayOneShot(clipWinner, sfxVolume * 0.5f);
}

void SoundManager::PlayEmojiSound(SoundEmoticons soundEmoji) {
    Clip chosen = ClipFor(soundEmoji);
    if (chosen && audioSource) audioSource->PlayOneShot(chosen, sfxVolume);
}

// A switch still pending from an earlier start would cut this opening theme short, so it goes.
void SoundManager::PlayMusic() {
    StopTask("LoopAudio");
    if (AudioSource* music = audioSourceMusic.get()) {
        music->loop = false;
        music->clip = clipMainTheme1;
        music->volume = musicVolume * 0.5f;
        music->Play();
    }
    StartTask("LoopAudio", LoopAudio());
}

Task SoundManager::LoopAudio() {
    // Without an opening theme the wait is 0 seconds. The volume is read after the wait, so a
    // change of musicVolume meanwhile counts.
    co_await Seconds(clipMainTheme1 ? clipMainTheme1->length() : 0);
    if (AudioSource* music = audioSourceMusic.get()) {
        music->loop = true;
        music->clip = clipMainTheme2;
        music->volume = musicVolume * 0.5f;
        music->Play();
    }
}

void SoundManager::StopMusic() {
    if (audioSourceMusic) audioSourceMusic->Stop();
    // Stopping the channel alone would let a pending switch start the second theme later.
    StopTask("LoopAudio");
}

size_t SoundManager::CountPlayed(SoundType type) const {
    return static_cast<size_t>(std::count(played_.begin(), played_.end(), type));
}

void PlayGameSound(SoundType type) {
    if (auto* manager = SoundManager::instance->get()) manager->PlaySound(type);
}

}  // namespace pendrix
