// The sound manager with the game's real clips and the real mixer. Loudness is read from rendered
// samples: the mixer's own output, and the output of a real SDL audio device on SDL's disk
// driver, which writes every sample it plays into a file.
#include "audio/sound_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include <unistd.h>

#include "audio/animation_script.h"
#include "audio/game_sounds.h"
#include "audio/sound_settings.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_voice_audio.h"

namespace pendrix {
namespace {

namespace fs = std::filesystem;

// An empty folder for the running test. The process id and the test's name keep parallel runs and
// other tests out of it, and leftovers under the same name are removed first. It needs a current
// test, so it cannot be called outside one.
fs::path TempDir(const std::string& name) {
    fs::path dir = fs::temp_directory_path() /
                   (name + "-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The gain g that makes `out` (from `at`) closest to g x clip, and how far it still is.
struct Fit {
    // The defaults stand for a failed fit: a worst of 1e9 breaks every bound the tests set on it.
    double gain = 0, worst = 1e9;
};
// Least squares: the gain is the sum of out x clip over the sum of clip x clip. For a clip of 1, 2
// and an output of 0.5, 1 that is 2.5 / 5 = 0.5, with nothing left over. Whatever else is in the
// mix lands in the gain or in worst, so a sound has to be measured alone.
Fit FitClip(const std::vector<float>& out, size_t at, const AudioClip& clip) {
    double rc = 0, cc = 0;
    // The inner min keeps the unsigned subtraction from wrapping when `at` lies past the end.
    size_t n = std::min(clip.samples.size(), out.size() - std::min(at, out.size()));
    for (size_t i = 0; i < n; ++i) {
        rc += out[at + i] * clip.Sample(i);
        cc += clip.Sample(i) * clip.Sample(i);
    }
    Fit fit;
    // An output too short for the whole clip is not compared in part, and a silent clip would mean
    // a division by zero.
    if (n < clip.samples.size() || cc == 0) return fit;
    fit.gain = rc / cc;
    fit.worst = 0;
    for (size_t i = 0; i < n; ++i)
        fit.worst = std::max(fit.worst, std::fabs(out[at + i] - fit.gain * clip.Sample(i)));
    return fit;
}

// The number of zero samples a clip begins with, or its full length if it is silent. The device
// tests subtract it from the first audible sample in the file to find where the clip itself began.
size_t FirstSound(const AudioClip& clip) {
    size_t i = 0;
    while (i < clip.samples.size() && clip.samples[i] == 0)
        ++i;
    return i;
}

// A client as the menu builds it: the manager with its channels and clips, and the settings
// screen's sliders bound to their operations.
struct Client {
    std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
    std::unique_ptr<Runtime> rt;
    Runtime::Scope* scope = nullptr;
    SoundManager* sounds = nullptr;
    SoundSettings* settings = nullptr;

    explicit Client(const fs::path& profile) {
        RuntimeOptions options = RuntimeOptions::Simulated(clock);
        options.profileDir = profile;
        rt = std::make_unique<Runtime>(options);
        // The manager looks up its instance per runtime, so the objects are built inside a scope
        // of this one.
        Runtime::Scope in(*rt);
        sounds = &CreateSoundManager(*rt);
        GameObject& screen = rt->CreateObject("Settings");
        settings = &screen.AddComponent<SoundSettings>();
        settings->sliderSFX = &rt->CreateObject("sliderSFX", &screen).AddComponent<Slider>();
        settings->sliderMusic = &rt->CreateObject("sliderMusic", &screen).AddComponent<Slider>();
        Ref<SoundSettings> self(settings);
        settings->sliderSFX->onValueChanged.AddListener([self](float) { self->SetSFXVolume(); });
        settings->sliderMusic->onValueChanged.AddListener(
            [self](float) { self->SetMusicVolume(); });
        // The components wake in this step, not when they are added. After it the manager is
        // registered and the stored volumes are in the manager and on the sliders, which the tests
        // rely on from their first line.
        rt->Advance(0.05);
    }
    AudioMixer& mixer() { return AudioMixer::Of(*rt); }
    // Pulls samples straight from the mixer, one float per frame, with no device involved. Each
    // call goes on where the last one ended, so rendering also moves the playing sounds forward;
    // it does not move the simulated clock.
    std::vector<float> Render(size_t frames) {
        std::vector<float> out(frames);
        mixer().Render(out);
        return out;
    }
    // Runs fn inside a scope of this client's runtime and passes its result on. Calls that play
    // sounds or move sliders go through here, since the constructor's scope has ended by then.
    template <class Fn>
    auto With(Fn fn) {
        Runtime::Scope in(*rt);
        return fn();
    }
};

class SoundManagerTest : public ::testing::Test {
  protected:
    // Made anew for each test, as the test framework builds a fresh fixture every time, but shared
    // by all the clients within one test.
    fs::path profile = TempDir("pendrix-sound");
    void TearDown() override { fs::remove_all(profile); }
};

TEST_F(SoundManagerTest, FirstLaunchWritesTheDefaultsAndTheVolumesPersist) {
    {
        // The inner block ends this client before the next one opens the same profile folder.
        Client c(profile);
        Preferences& prefs = c.rt->prefs();
        EXPECT_EQ(prefs.GetInt("FirstLaunch"), 1);
        EXPECT_FLOAT_EQ(prefs.GetFloat("sfxVolume"), 1);
        EXPECT_FLOAT_EQ(prefs.GetFloat("musicVolume"), 0.8f);
        EXPECT_FLOAT_EQ(c.settings->sliderSFX->value, 1);
        EXPECT_FLOAT_EQ(c.settings->sliderMusic->value, 0.8f);
        EXPECT_FLOAT_EQ(c.sounds->sfxVolume, 1);
        EXPECT_FLOAT_EQ(c.sounds->musicVolume, 0.8f);
        c.With([&] {
            c.settings->sliderSFX->SetValue(0.3f);
            c.settings->sliderMusic->SetValue(0.6f);
            return 0;
        });
        EXPECT_TRUE(c.rt->log().Contains("SFX Volume:0.3"));
    }
    // The values 0.3 and 0.6 can only come from the stored preferences here. This also covers the
    // first-launch guard: if the defaults were written again, the volumes would be 1 and 0.8.
    Client again(profile);
    EXPECT_FLOAT_EQ(again.sounds->sfxVolume, 0.3f);
    EXPECT_FLOAT_EQ(again.sounds->musicVolume, 0.6f);
    EXPECT_FLOAT_EQ(again.settings->sliderSFX->value, 0.3f);
    EXPECT_FLOAT_EQ(again.settings->sliderMusic->value, 0.6f);
}

TEST_F(SoundManagerTest, EveryClipOfTheTablesIsThereAndPlaysAtTheRightLoudness) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    // AssignSounds logs this text when a clip cannot be read. Stopping here names the cause before
    // the checks below reach an empty clip.
    ASSERT_FALSE(c.rt->log().Contains("Sounds missing"));
    // The mixer renders each value alone; what it plays must be the value's clip at the scale
    // of its kind (an effect at half the effects volume, an emoticon at the whole).
    for (int v = 0; v <= 9; ++v) {
        auto type = static_cast<SoundType>(v);
        // ClipFor draws anew on each call for a wrong answer, so the clip fetched here need not be
        // the one PlaySound picks. That value has a test of its own.
        if (type == SoundType::WrongAnswer) continue;
        Clip clip = m.ClipFor(type);
        ASSERT_TRUE(clip) << v;
        c.With([&] {
            m.PlaySound(type);
            return 0;
        });
        // Rendering exactly the clip's length also uses the sound up, so the next value starts at
        // the first sample of its own window with nothing else playing.
        Fit fit = FitClip(c.Render(clip->samples.size()), 0, *clip);
        // The effects volume 1 x 0.5 x the channel's volume 1.
        EXPECT_NEAR(fit.gain, 0.5, 1e-4) << clip->name;
        EXPECT_LT(fit.worst, 1e-4) << clip->name;
    }
    for (int id = 0; id <= 8; ++id) {
        Clip clip = m.ClipFor(static_cast<SoundEmoticons>(id));
        ASSERT_TRUE(clip) << id;
        c.With([&] {
            // Going through AnimationScript also checks that its plain number reaches the right
            // emoticon clip.
            c.rt->CreateObject("Emoticon").AddComponent<AnimationScript>().PlaySound(id);
            return 0;
        });
        Fit fit = FitClip(c.Render(clip->samples.size()), 0, *clip);
        EXPECT_NEAR(fit.gain, 1.0, 1e-4) << clip->name;
    }
    // Nine different emoticon sounds and three different wrong answers.
    std::set<const AudioClip*> distinct;
    for (int id = 0; id <= 8; ++id)
        distinct.insert(m.ClipFor(static_cast<SoundEmoticons>(id)).get());
    distinct.insert({m.clipWrongAnswer1.get(), m.clipWrongAnswer2.get(), m.clipWrongAnswer3.get()});
    // Nine emoticon clips and three wrong answers; a slot that shared its clip with another would
    // lower the count.
    EXPECT_EQ(distinct.size(), 12u);
}

// Lengths that fit what each clip is for: ticks shorter than the second they mark, effects over
// before the next event, emoticon sounds inside the 4-second bubble, themes long enough to be
// tunes.
TEST_F(SoundManagerTest, EveryClipFitsItsUse) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    // The clip is held by reference to the manager's own slot, so the manager has to outlive the
    // table. The limit is in seconds and is itself not allowed.
    struct Bound {
        const Clip& clip;
        double longest;
    };
    const Bound bounds[] = {
        {m.clipTimer, 0.2},
        {m.cliptimer10, 0.5},
        {m.clipButtonClick, 0.1},
        {m.clipKeyboardClick, 0.1},
        {m.clipPlayerJoinedLobby, 1.5},
        {m.clipPlayerLeft, 1.5},
        {m.clipPlayerGuessed, 1.5},
        {m.clipCorrectAnswer, 1.5},
        {m.clipEnterGame, 1.5},
        {m.clipWrongAnswer1, 1},
        {m.clipWrongAnswer2, 1},
        {m.clipWrongAnswer3, 1},
        {m.clip, 1},
    };
    for (const Bound& b : bounds) {
        ASSERT_TRUE(b.clip);
        EXPECT_LT(b.clip->length(), b.longest) << b.clip->name;
    }
    for (int id = 0; id <= 8; ++id)
        EXPECT_LT(m.ClipFor(static_cast<SoundEmoticons>(id))->length(), 3.5) << id;
    // Other tests lean on these lengths: they stop the opening theme after a second, or measure
    // four seconds of it, and need it still playing.
    EXPECT_GT(m.clipMainTheme1->length(), 5);
    EXPECT_GT(m.clipMainTheme2->length(), 10);
}

TEST_F(SoundManagerTest, ValuesOutsideTheTables) {
    Client c(profile);
    c.With([&] {
        // The values just past each end of 0 to 9. The enum has a fixed underlying type, so the
        // casts are well defined, and ClipFor leaves its switch and returns nullptr.
        c.sounds->PlaySound(static_cast<SoundType>(10));
        c.sounds->PlaySound(static_cast<SoundType>(-1));
        return 0;
    });
    EXPECT_FALSE(c.mixer().Busy()) << "an unknown effect plays nothing";
    // Emoticons differ from effects here: a value outside 0 to 8 falls back to `clip`, at the
    // whole effects volume.
    for (int id : {-1, 9, 1000}) {
        c.With([&] {
            c.sounds->PlayEmojiSound(static_cast<SoundEmoticons>(id));
            return 0;
        });
        Fit fit = FitClip(c.Render(c.sounds->clip->samples.size()), 0, *c.sounds->clip);
        EXPECT_NEAR(fit.gain, 1.0, 1e-4) << "an unknown emoticon " << id << " plays `clip`";
    }
}

TEST_F(SoundManagerTest, EachWrongAnswerClipIsHeardOverManyPlays) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    std::map<std::string, int> heard;
    // The chance that one of three clips is missing after 60 even draws is about 3 x (2/3)^60,
    // less than one in ten billion, so a failure points at the code and not at luck.
    for (int i = 0; i < 60; ++i) {
        c.With([&] {
            m.PlaySound(SoundType::WrongAnswer);
            return 0;
        });
        // The second clip is the longest of the three. A shorter window would make FitClip give up
        // on it, and it could not be matched.
        std::vector<float> out = c.Render(m.clipWrongAnswer2->samples.size());
        int matches = 0;
        for (const Clip& candidate : {m.clipWrongAnswer1, m.clipWrongAnswer2, m.clipWrongAnswer3}) {
            // The two shorter clips end inside the window; compare what each covers.
            Fit fit = FitClip(out, 0, *candidate);
            // Both conditions are needed: another clip could come near the gain by chance, but it
            // would not follow the samples as well.
            if (std::fabs(fit.gain - 0.5) < 1e-3 && fit.worst < 1e-3) {
                ++heard[candidate->name];
                ++matches;
            }
        }
        // No match would mean a foreign sound or a wrong loudness, and two would mean that two of
        // the clips sound the same.
        EXPECT_EQ(matches, 1) << "play " << i;
        // One more second lets anything still playing run out before the next play.
        c.Render(AudioMixer::kSampleRate);
    }
    EXPECT_EQ(heard.size(), 3u);
    for (const auto& [name, count] : heard)
        EXPECT_GT(count, 0) << name;
}

// The rule of the two volumes, read from the mix: a one-shot is its scale times its channel.
TEST_F(SoundManagerTest, TheVolumeRule) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    struct Case {
        const char* what;
        float sfxSlider;  // < 0: not moved
        std::function<void()> play;
        Clip clip;
        double gain;
    };
    // The cases share one client and run in order, so the slider stays where a case puts it and
    // the unmoved case has to come first. At 0.6 the stored volume and the channel's volume are
    // both 0.6: an effect gets 0.6 x 0.6 x 0.5 = 0.18, an emoticon 0.36.
    const Case cases[] = {
        {"an effect before any slider moved", -1, [&] { m.PlaySound(SoundType::Timer); },
         m.clipTimer, 0.5},
        {"an effect after the slider moved to 0.6", 0.6f,
         [&] { m.PlaySound(SoundType::PlayerGuessed); }, m.clipPlayerGuessed, 0.6 * 0.6 * 0.5},
        {"an emoticon at 0.6", 0.6f, [&] { m.PlayEmojiSound(SoundEmoticons::bomb); }, m.clipBomb,
         0.6 * 0.6},
        {"an effect at 0", 0.0f, [&] { m.PlaySound(SoundType::Click); }, m.clipButtonClick, 0},
    };
    for (const Case& k : cases) {
        c.With([&] {
            if (k.sfxSlider >= 0) c.settings->sliderSFX->SetValue(k.sfxSlider);
            k.play();
            return 0;
        });
        Fit fit = FitClip(c.Render(k.clip->samples.size()), 0, *k.clip);
        // With the slider at 0 the output is all zeros, so both the gain and worst come out as 0.
        // That is a real fit, unlike the failed one, whose worst is 1e9.
        EXPECT_NEAR(fit.gain, k.gain, 1e-4) << k.what;
        EXPECT_LT(fit.worst, 1e-4) << k.what;
    }
    // Two plays overlap and add up.
    c.With([&] {
        // The last case left the slider at 0, so it has to go up again before anything can be
        // heard. Both plays start on the same frame, which makes their sum an exact multiple of
        // the clip: 2 x 0.18 = 0.36.
        c.settings->sliderSFX->SetValue(0.6f);
        m.PlaySound(SoundType::Timer);
        m.PlaySound(SoundType::Timer);
        return 0;
    });
    EXPECT_NEAR(FitClip(c.Render(m.clipTimer->samples.size()), 0, *m.clipTimer).gain,
                2 * 0.6 * 0.6 * 0.5, 1e-4);

    // Music: musicVolume x 0.5 when a theme starts, the slider's value once it moves.
    Clip theme = m.clipMainTheme1;
    // Half a second of the opening theme from a given sample, as a clip of its own to fit against.
    // The theme has to reach at least that far.
    auto part = [&](size_t from) {
        AudioClip piece;
        piece.samples.assign(theme->samples.begin() + from,
                             theme->samples.begin() + from + AudioMixer::kSampleRate / 2);
        return piece;
    };
    c.With([&] {
        m.PlayMusic();
        return 0;
    });
    // The stored music volume 0.8 x 0.5, as the music slider has not moved yet.
    EXPECT_NEAR(FitClip(c.Render(AudioMixer::kSampleRate / 2), 0, part(0)).gain, 0.4, 1e-4);
    c.With([&] {
        // The running theme takes the slider's value as it is, without the half. The next window
        // begins half a second in, because Render goes on from the last one.
        c.settings->sliderMusic->SetValue(0.5f);
        return 0;
    });
    c.rt->Advance(0.02);  // the channel takes its new volume with the frame
    EXPECT_NEAR(
        FitClip(c.Render(AudioMixer::kSampleRate / 2), 0, part(AudioMixer::kSampleRate / 2)).gain,
        0.5, 1e-4);
    c.With([&] {
        m.PlayMusic();
        return 0;
    });
    // The second start sets the volume to 0.5 x 0.5 and plays from the theme's first sample again,
    // hence part(0).
    EXPECT_NEAR(FitClip(c.Render(AudioMixer::kSampleRate / 2), 0, part(0)).gain, 0.25, 1e-4);
}

TEST_F(SoundManagerTest, TheMenuMusicLoopsItsSecondThemeWithoutAJumpAndStopsBeforeIt) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    AudioSource& music = *m.audioSourceMusic;
    c.With([&] {
        m.PlayMusic();
        return 0;
    });
    EXPECT_EQ(music.clip, m.clipMainTheme1);
    // The clock and the mixer move separately. This brings the timed switch although no sample of
    // the opening theme has been rendered, so the next Render begins at the first sample of the
    // second theme.
    c.rt->Advance(m.clipMainTheme1->length() + 0.1);
    EXPECT_EQ(music.clip, m.clipMainTheme2);
    EXPECT_TRUE(music.loop);
    // Through the seam: the end of the theme runs into its start with no step larger than the
    // largest one inside the theme.
    const AudioClip& loop = *m.clipMainTheme2;
    // Stops 2000 samples before the end of the theme. In the 4000 samples that follow, 0 to 1999
    // are its end and 2000 is its first sample again.
    c.Render(loop.samples.size() - 2000);
    std::vector<float> seam = c.Render(4000);
    // The jump from the sample before, so step(2000) is the one across the seam.
    auto step = [&](size_t i) { return std::fabs(double(seam[i]) - seam[i - 1]); };
    // The largest ordinary step within 200 samples on either side, with the seam itself left out
    // so that it cannot raise its own limit.
    double around = 0;
    for (size_t i = 1800; i < 2200; ++i)
        if (i != 2000) around = std::max(around, step(i));
    // Silence would have no steps at all and would pass the seam check without showing anything.
    EXPECT_GT(around, 0);
    EXPECT_LE(step(2000), 1.5 * around) << "a click at the seam";
    EXPECT_NEAR(
        FitClip(seam, 2000, AudioClip{"", {loop.samples.begin(), loop.samples.begin() + 1000}})
            .gain,
        0.4, 1e-4)
        << "the loop starts again";

    // Again from the opening theme, stopped before the second starts: the switch never comes.
    c.With([&] {
        m.PlayMusic();
        return 0;
    });
    // One second in, the opening theme is still playing and the switch is still pending.
    c.rt->Advance(1);
    c.With([&] {
        m.StopMusic();
        return 0;
    });
    // Goes past the moment the switch was due, so a task that had outlived StopMusic would have
    // started the second theme by now.
    c.rt->Advance(m.clipMainTheme1->length() + 1);
    EXPECT_FALSE(music.isPlaying());
    EXPECT_FALSE(m.IsTaskRunning("LoopAudio"));
    std::vector<float> after = c.Render(AudioMixer::kSampleRate);
    EXPECT_EQ(*std::max_element(after.begin(), after.end()), 0.0f);
}

TEST_F(SoundManagerTest, ASecondManagerIsRemovedAtOnceAndTheFirstKeepsPlaying) {
    Client c(profile);
    SoundManager* first = c.sounds;
    c.With([&] {
        first->PlayMusic();
        // A manager is registered at this point, so the copy gets no clips; it removes itself when
        // it wakes in the next step.
        CreateSoundManager(*c.rt);
        return 0;
    });
    c.rt->Advance(0.05);
    EXPECT_EQ(c.With([] { return SoundManager::instance->get(); }), first);
    EXPECT_EQ(c.rt->FindObjectsOfType<SoundManager>().size(), 1u);
    EXPECT_TRUE(first->audioSourceMusic->isPlaying());
    c.With([&] {
        // Goes through the registered instance, which must still be the first manager.
        PlayGameSound(SoundType::Timer);
        return 0;
    });
    // Two seconds are more than enough for the tick to end, as another test holds it under 0.2
    // seconds.
    c.Render(AudioMixer::kSampleRate * 2);
    c.With([&] {
        // FitClip needs the tick alone, so the music has to stop first.
        first->StopMusic();
        PlayGameSound(SoundType::Timer);
        return 0;
    });
    Fit fit = FitClip(c.Render(first->clipTimer->samples.size()), 0, *first->clipTimer);
    EXPECT_NEAR(fit.gain, 0.5, 1e-4);
}

// Every sound as the player hears it, at the default volumes: one loudness within a few dB, and
// a burst of everything at once over the music comes out of the mixer turned down, not clipped.
TEST_F(SoundManagerTest, EverySoundIsHeardAtOneLoudnessAndABurstNeverClips) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    // Plays one sound, measures it over the given frames and then renders a second more, so that
    // its end does not run into the next one. The result is in decibels, where doubling the
    // loudness adds about 6.
    auto heard = [&](const char* what, const std::function<void()>& play, size_t frames) {
        c.With([&] {
            play();
            return 0;
        });
        std::vector<float> out = c.Render(frames);
        c.Render(AudioMixer::kSampleRate);
        return std::pair<std::string, double>(what, 20 * std::log10(Loudness(out)));
    };
    std::vector<std::pair<std::string, double>> levels;
    for (int v = 0; v <= 9; ++v) {
        auto type = static_cast<SoundType>(v);
        // For a wrong answer this clip only gives the name and the length; PlaySound makes its own
        // draw.
        Clip clip = m.ClipFor(type);
        ASSERT_TRUE(clip) << v;
        levels.push_back(heard(
            clip->name.c_str(), [&] { m.PlaySound(type); }, clip->samples.size()));
    }
    for (int id = 0; id <= 8; ++id) {
        auto emoticon = static_cast<SoundEmoticons>(id);
        levels.push_back(heard(
            m.ClipFor(emoticon)->name.c_str(), [&] { m.PlayEmojiSound(emoticon); },
            m.ClipFor(emoticon)->samples.size()));
    }
    // The winner's clip has no SoundType value, so the loop above does not reach it.
    levels.push_back(heard(
        "winner", [&] { m.PlayWinnerSound(); }, m.clipWinner->samples.size()));
    levels.push_back(heard(
        "music", [&] { m.PlayMusic(); }, 4 * AudioMixer::kSampleRate));
    // Without this the music would go on under the burst from the middle of the theme, and the sum
    // worked out below, which starts it at its first sample, would not match.
    c.With([&] {
        m.StopMusic();
        return 0;
    });
    auto [quietest, loudest] = std::minmax_element(
        levels.begin(), levels.end(), [](auto& a, auto& b) { return a.second < b.second; });
    // A spread of 4 dB is a factor of about 1.6 between the quietest and the loudest sound.
    EXPECT_LT(loudest->second - quietest->second, 4.0)
        << loudest->first << " at " << loudest->second << " dB, " << quietest->first << " at "
        << quietest->second << " dB";

    // Every emoticon twice, a run of clicks and the other effects, over the music.
    c.With([&] {
        m.PlayMusic();
        // 18 emoticon sounds, 10 effects and 6 more clicks make 34 one-shots that start on the
        // same frame, together with the music.
        for (int round = 0; round < 2; ++round)
            for (int id = 0; id <= 8; ++id)
                m.PlayEmojiSound(static_cast<SoundEmoticons>(id));
        for (int v = 0; v <= 9; ++v)
            m.PlaySound(static_cast<SoundType>(v));
        for (int i = 0; i < 6; ++i)
            m.PlaySound(SoundType::Click);
        return 0;
    });
    std::vector<float> burst = c.Render(3 * AudioMixer::kSampleRate);
    float peak = 0;
    for (float s : burst)
        peak = std::max(peak, std::fabs(s));
    // The mixer must hold each sample within its own limit, however much is added up.
    EXPECT_LE(peak, AudioMixer::kLimit) << "no sample clips";
    // The same sounds simply added up (the wrong answer left out) would have clipped.
    std::vector<float> sum(burst.size());
    // Adds a clip from the first frame on, as the burst starts its sounds together, and cuts it
    // off at the three seconds that were rendered.
    auto add = [&](const Clip& clip, float scale) {
        for (size_t i = 0; i < std::min(sum.size(), clip->samples.size()); ++i)
            sum[i] += clip->Sample(i) * scale;
    };
    add(m.clipMainTheme1, 0.8f * 0.5f);
    // The scale is 2 because each emoticon was played twice at the whole volume.
    for (int id = 0; id <= 8; ++id)
        add(m.ClipFor(static_cast<SoundEmoticons>(id)), 2);
    // Value 0 is the click, played once in the loop over the effects and six times after it, so 7
    // x 0.5. The wrong answer is left out because the clip that was drawn is not known here.
    for (int v = 0; v <= 9; ++v)
        if (static_cast<SoundType>(v) != SoundType::WrongAnswer)
            add(m.ClipFor(static_cast<SoundType>(v)), v == 0 ? 7 * 0.5f : 0.5f);
    float unlimited = 0;
    for (float s : sum)
        unlimited = std::max(unlimited, std::fabs(s));
    // If the plain sum stayed within full scale, the peak check above would hold even with no
    // limiter at work.
    EXPECT_GT(unlimited, 1.0f) << "the burst is loud enough to need the limiter";
    // The other side of the rule: the mix must be turned down only as far as needed, not made
    // quiet.
    EXPECT_GT(peak, 0.8f);
}

// ---------------------------------------------------------------------------------------------
// Through a real audio device.

class SoundOutputTest : public SoundManagerTest {
  protected:
    // It lies inside the profile folder, so TearDown removes it too. The folder is a member of the
    // base class and therefore exists before this path is built.
    fs::path file = profile / "output.f32";
    // SDL reads these variables when its audio starts, so they have to be set before a test opens
    // the device.
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
        // A few times faster than real time, so that a test waits little.
        ::setenv("SDL_DISKAUDIODELAY", "5", 1);
    }
    // Waits (generously) until the device has played `frames` more frames.
    static void WaitFrames(AudioMixer& mixer, uint64_t frames) {
        // The target is fixed once, before waiting, as the device keeps rendering on its own while
        // this loop polls the counter.
        uint64_t until = mixer.framesRendered() + frames;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (mixer.framesRendered() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // A device that stands still ends in a failure after the deadline instead of a hang. The
        // assertion leaves only this helper; the calling test goes on.
        ASSERT_GE(mixer.framesRendered(), until) << "the device stopped playing";
    }
    // Waits for the sounds to end and then for 8192 more frames. That is twice the silence Starts
    // asks for, so the next sound counts as a new one.
    static void WaitQuiet(AudioMixer& mixer) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (mixer.Busy() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(mixer.Busy());
        WaitFrames(mixer, 8192);
    }
    // Reads the file as raw floats in the machine's own byte order and drops an incomplete one at
    // the end. The tests close the device first, so that the file is complete.
    std::vector<float> Played() {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<float> out(bytes.size() / sizeof(float));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
        return out;
    }
    // The starts of the sounds in the file: the first non-zero sample after a long silence.
    static std::vector<size_t> Starts(const std::vector<float>& out) {
        std::vector<size_t> starts;
        // Starting at the full count lets a sound on the very first sample count as a start.
        // Shorter runs of zeros inside a sound do not split it: after 5000 zeros, the samples 1,
        // 0, 2 give the single start 5000.
        size_t quiet = 4096;
        for (size_t i = 0; i < out.size(); ++i) {
            if (out[i] == 0) {
                ++quiet;
                continue;
            }
            if (quiet >= 4096) starts.push_back(i);
            quiet = 0;
        }
        return starts;
    }
};

TEST_F(SoundOutputTest, EffectsAreHeardAtTheLoudnessOfTheVolumeRule) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    std::string error;
    auto audio = c.With([&] { return SdlAudio::Open(*c.rt, &error); });
    ASSERT_TRUE(audio) << error;
    // On another driver the file would not be written and the checks below would have nothing to
    // read.
    EXPECT_EQ(audio->driver(), "disk");
    struct Step {
        std::function<void()> act;
        Clip clip;
        double gain;
    };
    // Run in order on one client. After the slider moves to 0.5 the effect is at 0.5 x 0.5 x 0.5 =
    // 0.125 and the emoticon, without the half, at 0.25.
    const Step steps[] = {
        {[&] { m.PlaySound(SoundType::PlayerGuessed); }, m.clipPlayerGuessed, 0.5},
        {[&] {
             c.settings->sliderSFX->SetValue(0.5f);
             m.PlaySound(SoundType::PlayerGuessed);
         },
         m.clipPlayerGuessed, 0.125},
        {[&] { m.PlayEmojiSound(SoundEmoticons::laughing); }, m.clipLaughing, 0.25},
    };
    for (const Step& step : steps) {
        c.With([&] {
            step.act();
            return 0;
        });
        // Keeps the sounds apart in the file, so that each gives one start and can be fitted
        // alone.
        WaitQuiet(c.mixer());
    }
    audio.reset();
    std::vector<float> out = Played();
    std::vector<size_t> starts = Starts(out);
    ASSERT_EQ(starts.size(), std::size(steps));
    for (size_t i = 0; i < starts.size(); ++i) {
        const AudioClip& clip = *steps[i].clip;
        // A start is the first sample that can be heard, while a clip may open with zeros. With 3
        // of them and a start at 5003, the clip is fitted from 5000.
        Fit fit = FitClip(out, starts[i] - FirstSound(clip), clip);
        EXPECT_NEAR(fit.gain, steps[i].gain, 1e-4) << "sound " << i;
        EXPECT_LT(fit.worst, 1e-4) << "sound " << i;
    }
}

TEST_F(SoundOutputTest, StopMusicSilencesTheOpeningThemeAndTheLoopNeverStarts) {
    Client c(profile);
    SoundManager& m = *c.sounds;
    std::string error;
    auto audio = c.With([&] { return SdlAudio::Open(*c.rt, &error); });
    ASSERT_TRUE(audio) << error;
    c.With([&] {
        m.PlayMusic();
        return 0;
    });
    // Half a second of the opening theme reaches the file before the stop.
    WaitFrames(c.mixer(), AudioMixer::kSampleRate / 2);
    c.With([&] {
        m.StopMusic();
        return 0;
    });
    // Read after StopMusic, so it is an upper bound for the frame at which the music ended.
    uint64_t stoppedAt = c.mixer().framesRendered();
    // The simulated clock jumps past the end of the theme at once, while the device goes on at its
    // own pace; the wait after it gives a wrongly started second theme time to reach the file.
    c.rt->Advance(m.clipMainTheme1->length() + 1);
    WaitFrames(c.mixer(), AudioMixer::kSampleRate);
    audio.reset();
    std::vector<float> out = Played();
    std::vector<size_t> starts = Starts(out);
    ASSERT_EQ(starts.size(), 1u) << "the opening theme, and nothing after it";
    // Ends as the index of the last sample that is not zero.
    size_t heard = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != 0) heard = i;
    // The theme was really heard for a while, so the silence after it says something.
    EXPECT_GT(heard, starts[0] + AudioMixer::kSampleRate / 4);
    // The 4096 frames are leeway around the moment of the stop.
    EXPECT_LE(heard, stoppedAt + 4096) << "silent from the stop on";
    // The file goes on well past the stop, so the quiet there was written as samples and is not
    // just the end of the file.
    EXPECT_GT(out.size(), stoppedAt + AudioMixer::kSampleRate / 2);
    AudioClip opening;
    // Only the first quarter of a second is fitted, because the theme was cut off and the whole
    // clip is not in the file.
    opening.samples.assign(m.clipMainTheme1->samples.begin(),
                           m.clipMainTheme1->samples.begin() + AudioMixer::kSampleRate / 4);
    Fit fit = FitClip(out, starts[0] - FirstSound(opening), opening);
    EXPECT_NEAR(fit.gain, 0.8 * 0.5, 1e-4);
}

// A player in a voice room has both outputs open. On the file-writing driver they once shared
// one file, the voice's 16-bit samples cut into the effects' floats.
TEST_F(SoundOutputTest, TheVoiceOutputKeepsOutOfTheEffectsOutput) {
    // A voice engine that plays one constant value, so that a single foreign sample in the voice's
    // file would show. The counter is atomic because the test polls it while the output may be
    // rendering on another thread. It is declared before the voice output that calls it and so
    // outlives it.
    struct Hum : VoiceAudioEngine {
        std::atomic<size_t> rendered{0};
        void Capture(const int16_t*, size_t) override {}
        void Render(int16_t* out, size_t count) override {
            std::fill(out, out + count, int16_t{1000});
            rendered += count;
        }
    } hum;
    Client c(profile);
    SoundManager& m = *c.sounds;
    std::string error;
    auto audio = c.With([&] { return SdlAudio::Open(*c.rt, &error); });
    ASSERT_TRUE(audio) << error;
    std::unique_ptr<VoiceAudioIo> voice = SdlVoiceAudioFactory(false)();
    ASSERT_TRUE(voice->Start(hum).output);
    c.With([&] {
        m.PlaySound(SoundType::PlayerGuessed);
        return 0;
    });
    WaitQuiet(c.mixer());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waits for one second's worth of voice samples, or gives up at the deadline and leaves the
    // size check below to fail.
    while (hum.rendered < size_t{kVoiceSampleRate} && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Both outputs are closed before their files are read.
    voice->Stop();
    audio.reset();

    std::vector<float> out = Played();
    std::vector<size_t> starts = Starts(out);
    // Voice samples read as floats would show up as further starts or spoil the fit below.
    ASSERT_EQ(starts.size(), 1u) << "the effect alone";
    Fit fit = FitClip(out, starts[0] - FirstSound(*m.clipPlayerGuessed), *m.clipPlayerGuessed);
    EXPECT_NEAR(fit.gain, 0.5, 1e-4);
    EXPECT_LT(fit.worst, 1e-4);

    std::ifstream in(DiskVoiceOutputFile(file.string()), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> voiced(bytes.size() / 2);
    std::memcpy(voiced.data(), bytes.data(), voiced.size() * 2);
    // An empty file would pass the count below, 0 of 0, so at least half a second of voice is
    // required first.
    ASSERT_GE(voiced.size(), size_t{kVoiceSampleRate / 2});
    EXPECT_EQ(std::count(voiced.begin(), voiced.end(), int16_t{1000}), long(voiced.size()))
        << "the voice's file holds the voice and nothing else";
}

// The suffix goes in front of the extension of the last part of the path. A dot in a folder's name
// is no extension, and neither is the one a hidden file's name begins with.
TEST(DiskVoiceOutput, TheVoiceFileSitsBesideTheEffectsFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"sdlaudio.raw", "sdlaudio-voice.raw"},
        {"/tmp/out/heard.f32", "/tmp/out/heard-voice.f32"},
        {"/tmp/my.dir/heard", "/tmp/my.dir/heard-voice"},
        {".hidden", ".hidden-voice"},
    };
    for (const auto& [effects, voice] : cases)
        EXPECT_EQ(DiskVoiceOutputFile(effects), voice) << effects;
}

TEST(SoundDevice, WithoutADeviceTheGameRunsSilentlyAndSaysSoOnce) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Runtime rt(RuntimeOptions::Simulated());
    // This scope lasts to the end of the test, so the calls below need no wrapper of their own.
    Runtime::Scope in(rt);
    EXPECT_EQ(SdlAudio::OpenOrRunSilently(rt), nullptr);
    int lines = 0;
    for (const std::string& line : rt.log().lines())
        if (line.find("No audio device") != std::string::npos &&
            line.find("the game runs silently") != std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1);
    SoundManager& sounds = CreateSoundManager(rt);
    // Lets the manager wake before it is used.
    rt.Advance(0.1);
    sounds.PlayMusic();
    sounds.PlaySound(SoundType::Timer);
    // The switch follows the runtime's clock and not the samples played, so the second theme takes
    // over even though no device pulls any sound.
    rt.Advance(sounds.clipMainTheme1->length() + 1);
    EXPECT_EQ(sounds.audioSourceMusic->clip, sounds.clipMainTheme2);
}

}  // namespace
}  // namespace pendrix
