/*
 * Finds the folder with the sound files, loads one .wav per clip slot and builds the manager
 * object with its two audio sources. SoundFolder decides the place, AssignSounds fills the slots
 * from it, and CreateSoundManager ties both to a new object. The order there matters: the channels
 * exist before the manager points to them, and the clips are loaded only while no manager is
 * registered.
 */
#include "audio/game_sounds.h"

#include <string>
#include <utility>

namespace pendrix {

// An installed game has its sounds beside it (PREFIX/games/pendrix and
// PREFIX/share/pendrix/sounds), wherever PREFIX is; a built one in the build's folder.
std::filesystem::path SoundFolder(Runtime& runtime) {
    std::string set = runtime.settings().Get("sounds");
    // The setting wins as it stands, with no check that the folder exists.
    if (!set.empty()) return set;
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    // For a program at /opt/games/pendrix the two parent steps give /opt, so the sounds are looked
    // for in /opt/share/pendrix/sounds.
    if (!ec) {
        std::filesystem::path installed =
            program.parent_path().parent_path() / "share" / "pendrix" / "sounds";
        // One file stands for the whole set; with ec an error counts as not found instead of
        // throwing.
        if (std::filesystem::exists(installed / "button_click.wav", ec)) return installed;
    }
    return PENDRIX_SOUND_DIR;
}

void AssignSounds(SoundManager& m, const std::filesystem::path& folder) {
    const std::pair<Clip*, const char*> files[] = {
        {&m.clip, "emoticon_other"},
        {&m.clipMainTheme1, "main_theme_1"},
        {&m.clipMainTheme2, "main_theme_2"},
        {&m.clipButtonClick, "button_click"},
        {&m.clipCorrectAnswer, "correct_answer"},
        {&m.clipEnterGame, "enter_game"},
        {&m.clipKeyboardClick, "keyboard_click"},
        {&m.clipPlayerGuessed, "player_guessed"},
        {&m.clipPlayerJoinedLobby, "player_joined"},
        {&m.clipPlayerLeft, "player_left"},
        {&m.clipTimer, "timer"},
        {&m.cliptimer10, "timer_10"},
        {&m.clipWrongAnswer1, "wrong_answer_1"},
        {&m.clipWrongAnswer2, "wrong_answer_2"},
        {&m.clipWrongAnswer3, "wrong_answer_3"},
        {&m.clipBling, "emoticon_bling"},
        {&m.clipDonkey, "emoticon_donkey"},
        {&m.clipBomb, "emoticon_bomb"},
        {&m.clipLaughing, "emoticon_laughing"},
        {&m.clipRedCard, "emoticon_red_card"},
        {&m.clipSuicide, "emoticon_suicide"},
        {&m.clipFart, "emoticon_fart"},
        {&m.clipSleepy, "emoticon_sleepy"},
        {&m.clipTarzan, "emoticon_tarzan"},
        {&m.clipWinner, "winner"},
    };
    std::string missing;
    for (const auto& [slot, name] : files) {
        std::string error;
        *slot = LoadAudioClip(folder / (std::string(name) + ".wav"), &error);
        // A clip that fails to load does not end the loop, so one log line can name them together.
        if (!*slot) missing += std::string(missing.empty() ? "" : ", ") + name + " (" + error + ")";
    }
    if (!missing.empty()) LogLine("Sounds missing in " + folder.string() + ": " + missing);
}

SoundManager& CreateSoundManager(Runtime& runtime) {
    GameObject& object = runtime.CreateObject("SoundManager");
    auto& music = runtime.CreateObject("Music", &object).AddComponent<AudioSource>();
    auto& effects = runtime.CreateObject("Effects", &object).AddComponent<AudioSource>();
    // Awake registers the manager later; had it run here already, the check below would skip the
    // first manager's clips too.
    auto& manager = object.AddComponent<SoundManager>();
    manager.audioSourceMusic = &music;
    manager.audioSource = &effects;
    // A copy loaded with a scene goes at once; only the one in use needs its clips.
    if (!SoundManager::instance->get()) AssignSounds(manager, SoundFolder(runtime));
    return manager;
}

}  // namespace pendrix
