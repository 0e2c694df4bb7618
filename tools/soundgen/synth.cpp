/*
 * Builds each sound as a buffer of float samples and converts it to 16-bit samples at a chosen
 * loudness. A recipe starts from Silence, sized in seconds, and mixes layers into it with Add,
 * which calls a small function of time for each sample. Those functions multiply an oscillator,
 * filtered noise or both by Envelope and Decay. Oscillators, filters and noise carry state from
 * one sample to the next, so they must be run in time order, and a fresh one starts a new voice.
 * Catalogue hands out the recipes unrendered, and ToPcm takes a finished buffer, so layers may add
 * up to more than 1 until then.
 */
#include "tools/soundgen/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pendrix::soundgen {

namespace {

// Held as a double so that hz / kRate and seconds * kRate keep their fractions.
constexpr double kRate = AudioMixer::kSampleRate;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A xorshift generator: the same seed gives the same samples on each run. The seed must not be
// zero, because the shifts would leave the state at zero and the output stuck at -1.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    float operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing by 2^31 maps the 32-bit state to 0..2, and the subtraction centres it on zero.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// Phase-accumulating oscillator, so that a gliding pitch stays continuous.
struct Osc {
    // Position within the current cycle, from 0 up to but not including 1.
    double phase = 0;
    // Advances by one sample, so it must be called once per sample: a second call would double the
    // pitch. At 441 Hz each call adds 0.01, and 100 calls make a full cycle. The phase is returned
    // after the step, so the first value is 0.01, not 0.
    double Step(double hz) {
        phase += hz / kRate;
        phase -= std::floor(phase);
        return phase;
    }
};
// The phase is in cycles, not radians. Any value works here, so callers may pass hz * t directly;
// Saw, Square and Triangle need a phase within 0..1, from Osc or std::fmod.
float Sine(double p) {
    return static_cast<float>(std::sin(kTwoPi * p));
}
float Saw(double p) {
    return static_cast<float>(2 * p - 1);
}
float Square(double p) {
    return p < 0.5 ? 1.0f : -1.0f;
}
// The two halves meet at p = 0.5, where both give 1, and the wave returns to -1 at the ends, so
// there is no jump. A phase of 0.25 gives 0.
float Triangle(double p) {
    return static_cast<float>(p < 0.5 ? 4 * p - 1 : 3 - 4 * p);
}

// Linear rise over `attack`, linear fall over the last `release` of `length`.
float Envelope(double t, double length, double attack, double release) {
    // Silent outside the note; this also keeps the release ramp from going negative.
    if (t < 0 || t >= length) return 0;
    // A zero attack or release means no ramp and avoids dividing by zero. The ramps are
    // multiplied, so if they overlap the peak stays below 1.
    double a = attack > 0 ? std::min(1.0, t / attack) : 1;
    double r = release > 0 ? std::min(1.0, (length - t) / release) : 1;
    return static_cast<float>(a * r);
}
// Falls to about 37% after `tau` seconds and to about 5% after three times that.
float Decay(double t, double tau) {
    return static_cast<float>(std::exp(-t / tau));
}

// A one-pole smoother: each output moves the fraction `a` of the way to the input. At 6000 Hz `a`
// is about 0.57, at 160 Hz about 0.02, so a lower cutoff follows more slowly and comes out quieter
// on noise.
struct LowPass {
    float a, y = 0;
    explicit LowPass(double hz) : a(static_cast<float>(1 - std::exp(-kTwoPi * hz / kRate))) {}
    float operator()(float x) { return y += a * (x - y); }
};

// A resonant band-pass (constant peak gain), for vowel-like formants.
struct BandPass {
    // The coefficients are already divided by a0. The middle input coefficient of this filter is
    // zero, which is why there is no b1. The last two inputs and outputs start at zero, so a new
    // filter starts from rest.
    double b0, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    BandPass(double hz, double q) {
        // A higher q gives a smaller alpha and so a narrower band: its width is roughly hz / q, or
        // 280 Hz for a 1400 Hz formant with q = 5.
        double w = kTwoPi * hz / kRate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        b0 = alpha / a0;
        b2 = -alpha / a0;
        a1 = -2 * std::cos(w) / a0;
        a2 = (1 - alpha) / a0;
    }
    float operator()(float x) {
        double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value must be moved before the newer one is overwritten, or both would hold
        // the same sample.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return static_cast<float>(y);
    }
};

Samples Silence(double seconds) {
    return Samples(static_cast<size_t>(seconds * kRate), 0.0f);
}

// Adds fn(t) for t in [0, length) at `at` seconds into the buffer; with wrap, what runs past the
// end continues at the start (a loop rendered round its seam).
template <class Fn>
void Add(Samples& s, double at, double length, Fn fn, bool wrap = false) {
    // Both are cut down to whole samples. Inside fn, time starts at 0 for each layer, wherever it
    // lies in the buffer.
    size_t start = static_cast<size_t>(at * kRate), n = static_cast<size_t>(length * kRate);
    for (size_t i = 0; i < n; ++i) {
        size_t k = start + i;
        if (k >= s.size()) {
            // Without wrap, a layer that is longer than the buffer is cut at its end, so a recipe
            // must size its buffer for the tails it wants to keep.
            if (!wrap) break;
            // The modulo allows a layer to go round more than once; the buffer must not be empty.
            k %= s.size();
        }
        // Adds to what is there, so layers mix and their order does not matter unless they share
        // state such as a Noise.
        s[k] += fn(static_cast<double>(i) / kRate);
    }
}

// Note 69 is 440 Hz and 12 steps double the pitch, so 81 gives 880 Hz and 60 about 261.6 Hz.
// Fractions are allowed.
double Midi(double note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12);
}

// A bell: a few inharmonic partials with their own decays.
void Bell(Samples& s, double at, double hz, double length, float amp) {
    // The higher partials die sooner, so the strike is bright and the ring nearly pure. At the end
    // the lowest partial is still at about 6%, and the 0.02 s release takes it to zero without a
    // click.
    Add(s, at, length, [=](double t) {
        return amp * Envelope(t, length, 0.002, 0.02) *
               (Sine(hz * t) * Decay(t, length * 0.35) +
                0.5f * Sine(2.76 * hz * t) * Decay(t, length * 0.15) +
                0.25f * Sine(5.4 * hz * t) * Decay(t, length * 0.07));
    });
}

// A voiced "ah": a buzzing source through two formants.
void Voice(Samples& s, double at, double length, std::function<double(double)> pitch, double f1,
           double f2, float amp, double attack = 0.02, double release = 0.05) {
    // Oscillator and filters are new for each call, so one syllable leaves nothing behind in the
    // next. They are captured by reference and live until Add returns. The running phase lets
    // `pitch` jump without a break in the wave.
    Osc osc;
    BandPass a(f1, 5), b(f2, 6);
    Add(s, at, length, [=, &osc, &a, &b](double t) mutable {
        float src = Saw(osc.Step(pitch(t)));
        return amp * Envelope(t, length, attack, release) * (a(src) + 0.6f * b(src)) * 2.5f;
    });
}

// The 0.5 ms attack keeps the start sharp without a jump from silence; the 4 ms decay leaves only
// a tap of filtered noise and a tone.
Samples Click() {
    Samples s = Silence(0.04);
    Noise noise(7);
    LowPass lp(6000);
    Add(s, 0, 0.04, [&](double t) {
        return Envelope(t, 0.04, 0.0005, 0.005) * Decay(t, 0.004) *
               (0.5f * lp(noise()) + 0.6f * Sine(1800 * t));
    });
    return s;
}

// Shorter and higher than Click, with its noise left unfiltered.
Samples KeyboardClick() {
    Samples s = Silence(0.03);
    Noise noise(11);
    Add(s, 0, 0.03, [&](double t) {
        return Envelope(t, 0.03, 0.0005, 0.005) * Decay(t, 0.0025) *
               (0.4f * noise() + 0.5f * Sine(3400 * t));
    });
    return s;
}

// A wood block: a short knock with a hollow second partial.
Samples Tick(double hz, double length, float bright) {
    Samples s = Silence(length);
    Add(s, 0, length, [=](double t) {
        return Envelope(t, length, 0.001, 0.01) *
               (Sine(hz * t) * Decay(t, 0.02) + bright * Sine(2.3 * hz * t) * Decay(t, 0.008));
    });
    return s;
}

Samples TimerUnder10() {
    // Higher, brighter and doubled: the clock is running out.
    Samples s = Silence(0.16);
    // Each knock lasts 0.07 s, which leaves a 0.01 s gap before the second. The second ends at
    // 0.15 s, inside the buffer.
    for (double at : {0.0, 0.08})
        Add(s, at, 0.07, [](double t) {
            // Square needs std::fmod to bring its phase into 0..1; Sine does not.
            return Envelope(t, 0.07, 0.001, 0.01) *
                   (Sine(1760 * t) + 0.4f * Square(std::fmod(1760 * t, 1.0)) * 0.5f) *
                   Decay(t, 0.025);
        });
    return s;
}

// `ring` is the length of each bell and `step` the time between starts, so bells overlap when ring
// is longer. `notes` must not be empty, since its size less one would wrap round.
Samples Chime(std::initializer_list<double> notes, double step, double ring, float amp) {
    // Ends exactly with the last bell: four notes with step 0.07 and ring 0.45 take 0.21 + 0.45 =
    // 0.66 s.
    Samples s = Silence(step * (notes.size() - 1) + ring);
    double at = 0;
    for (double note : notes) {
        Bell(s, at, Midi(note), ring, amp);
        at += step;
    }
    return s;
}

Samples PlayerLeft() {
    // Two falling, softer notes that sag a little in pitch.
    Samples s = Silence(0.7);
    double at = 0;
    for (double note : {71.0, 64.0}) {
        double hz = Midi(note);
        Osc osc;
        // The pitch drops by 6% a second, so by 2.4% over the 0.4 s note. The second note enters
        // at 0.22 s, while the first is fading.
        Add(s, at, 0.4, [=, &osc](double t) mutable {
            return 0.6f * Envelope(t, 0.4, 0.01, 0.1) * Triangle(osc.Step(hz * (1 - 0.06 * t))) *
                   Decay(t, 0.2);
        });
        at += 0.22;
    }
    return s;
}

// `wobble` is the pitch swing as a fraction of hz, nine times a second: 110 Hz with 0.08 moves
// between about 101 and 119 Hz, and 0 holds it steady. The buffer ends in 0.02 s of silence.
Samples Buzz(double hz, double length, double wobble, float amp, uint32_t seed) {
    Samples s = Silence(length + 0.02);
    Osc osc;
    LowPass lp(1400);
    Noise noise(seed);
    Add(s, 0, length, [&](double t) {
        double f = hz * (1 + wobble * std::sin(kTwoPi * 9 * t));
        // The square wave reads the phase that the saw steps, so the two stay locked at one pitch.
        return amp * Envelope(t, length, 0.01, 0.06) *
               lp(0.7f * Saw(osc.Step(f)) + 0.3f * Square(osc.phase) + 0.05f * noise());
    });
    return s;
}

Samples WrongTwoStep() {
    // "Uh-oh": a short buzz and a lower, longer one.
    Samples s = Silence(0.55);
    // The first buzz, with its silent tail, is 0.18 s long and fits in `s`; the loop that adds it
    // relies on this and has no bound check.
    Samples a = Buzz(196, 0.16, 0, 0.7f, 3), b = Buzz(147, 0.3, 0, 0.7f, 5);
    for (size_t i = 0; i < a.size(); ++i)
        s[i] += a[i];
    // 8820 samples are 0.2 s at 44100 Hz, so 0.04 s of silence separates the two tones. This
    // offset is in samples and would shift in time if the sample rate changed.
    for (size_t i = 0; i < b.size() && i + 8820 < s.size(); ++i)
        s[i + 8820] += b[i];
    return s;
}

Samples Bright(std::initializer_list<double> notes, double step) {
    // One step more than the last bell needs: four notes at 0.06 give 0.74 s, while that bell ends
    // at 0.68 s.
    Samples s = Silence(step * notes.size() + 0.5);
    double at = 0;
    for (double note : notes) {
        Bell(s, at, Midi(note), 0.5, 0.45f);
        Add(s, at, 0.3, [hz = Midi(note)](double t) {
            return 0.3f * Envelope(t, 0.3, 0.002, 0.05) * Triangle(std::fmod(hz * t, 1.0)) *
                   Decay(t, 0.08);
        });
        at += step;
    }
    return s;
}

Samples Bling() {
    // A rising glitter of high bells over a shimmer.
    Samples s = Silence(1.0);
    Noise pick(21);
    for (int i = 0; i < 14; ++i) {
        // 5 and 14 share no factor, so the 14 turns visit each offset 0..13 once, in leaps: 0, 5,
        // 10, 1, 6 and so on. The noise lifts some notes by 2, always the same ones as the seed is
        // fixed.
        double note = 84 + (i * 5) % 14 + (pick() > 0 ? 2 : 0);
        Bell(s, i * 0.045, Midi(note), 0.45, 0.3f);
    }
    Add(s, 0, 0.9, [](double t) {
        // Time also multiplies the sweep, so the pitch heard is 3000 + 4000 * t: from 3000 Hz up
        // to 6600 Hz at 0.9 s. The last factor pulses the level between 0 and 1.
        return 0.15f * Envelope(t, 0.9, 0.05, 0.4) * Sine((3000 + 2000 * t) * t) *
               (0.5f + 0.5f * Sine(14 * t));
    });
    return s;
}

Samples Donkey() {
    // Hee-haw, twice: a high squeal breathing in, a low bray breathing out.
    Samples s = Silence(1.5);
    for (int k = 0; k < 2; ++k) {
        // One hee-haw ends 0.68 s after it starts, so the next begins after a gap of 0.04 s.
        double at = k * 0.72;
        Voice(
            s, at, 0.28, [](double t) { return 820 + 120 * t + 40 * std::sin(kTwoPi * 11 * t); },
            1400, 2600, 0.6f);
        Voice(
            s, at + 0.3, 0.38,
            [](double t) { return 300 - 80 * t + 15 * std::sin(kTwoPi * 7 * t); }, 700, 1100, 0.8f);
    }
    return s;
}

Samples Bomb() {
    // A fizzing fuse, then the blast and its rumble.
    Samples s = Silence(1.6);
    Noise noise(31);
    BandPass fizz(5000, 2);
    Add(s, 0, 0.45, [&](double t) {
        return 0.35f * Envelope(t, 0.45, 0.02, 0.02) * fizz(noise()) * (0.7f + 0.3f * noise());
    });
    LowPass boom(900), rumble(160);
    Osc thump;
    // Starts just as the fuse ends and fills the rest of the buffer. There is no attack ramp, so
    // the blast hits at once; the decays alone shape it.
    Add(s, 0.45, 1.15, [&](double t) {
        float n = noise();
        // One noise sample feeds both filters, for a quick crack over a slower rumble. The thump
        // falls from 125 Hz towards 35 Hz.
        return 0.9f * Decay(t, 0.12) * boom(n) + 1.2f * Decay(t, 0.45) * rumble(n) +
               0.8f * Decay(t, 0.2) * Sine(thump.Step(90 * std::exp(-t * 4) + 35));
    });
    return s;
}

Samples Laughing() {
    // Ha-ha-ha-ha-ha, each a little lower and softer.
    Samples s = Silence(1.0);
    for (int k = 0; k < 6; ++k) {
        // Over the six syllables the base falls from 300 to 240 Hz and the level from 0.9 to 0.5.
        double base = 300 - 12 * k;
        Voice(
            s, k * 0.14, 0.11, [=](double t) { return base + 60 * t; }, 820, 1250, 0.9f - 0.08f * k,
            0.01, 0.04);
    }
    return s;
}

Samples Whistle() {
    // The referee: a short blast and a long one, trilling.
    Samples s = Silence(1.0);
    Noise noise(41);
    BandPass breath(2900, 3);
    for (auto blast : {std::pair{0.0, 0.18}, std::pair{0.26, 0.6}}) {
        // Named copies: a lambda may not capture a structured binding before clang 16.
        double at = blast.first, length = blast.second;
        Osc osc;
        Add(s, at, length, [&, length](double t) {
            // Switches between 3080 and 2720 Hz, 28 times a second. The oscillator's running phase
            // keeps these jumps from clicking.
            double f = 2900 + 180 * Square(std::fmod(28 * t, 1.0));
            return Envelope(t, length, 0.01, 0.04) *
                   (0.55f * Sine(osc.Step(f)) + 0.25f * breath(noise()));
        });
    }
    return s;
}

Samples Fall() {
    // A long falling whistle and the thud at the bottom.
    Samples s = Silence(1.4);
    Osc osc;
    Add(s, 0, 1.0, [&](double t) {
        // The pitch falls from 1600 Hz to about 217 Hz in the one second before the thud.
        return 0.45f * Envelope(t, 1.0, 0.03, 0.05) * Sine(osc.Step(1600 * std::exp(-t * 2)));
    });
    Noise noise(51);
    LowPass lp(300);
    Osc thud;
    Add(s, 1.0, 0.4, [&](double t) {
        return Decay(t, 0.08) * (0.9f * Sine(thud.Step(70 - 40 * t)) + 0.6f * lp(noise()));
    });
    return s;
}

Samples Fart() {
    // A low, wavering rasp that sputters out.
    Samples s = Silence(0.8);
    Osc osc;
    Noise noise(61);
    LowPass lp(700);
    Add(s, 0, 0.75, [&](double t) {
        double f = 85 + 25 * std::sin(kTwoPi * 5 * t) + 10 * noise() - 30 * t;
        // Chops the level between 1.0 and 0.2, 31 times a second; the long release then lets the
        // rasp die away.
        float flutter = 0.6f + 0.4f * Square(std::fmod(31 * t, 1.0));
        return 1.2f * Envelope(t, 0.75, 0.02, 0.25) * flutter *
               lp(Saw(osc.Step(f)) + 0.3f * noise());
    });
    return s;
}

Samples Snore() {
    // Two slow breaths: a rattling snore in, a soft whistle out.
    Samples s = Silence(2.2);
    Noise noise(71);
    for (int k = 0; k < 2; ++k) {
        double at = k * 1.1;
        // Filter and rattle start afresh for each breath, while the noise runs on, so the two
        // breaths differ in grain.
        BandPass throat(420, 2);
        Osc rattle;
        Add(s, at, 0.6, [&](double t) {
            float buzz = 0.5f + 0.5f * Sine(rattle.Step(28));
            return 1.4f * Envelope(t, 0.6, 0.25, 0.2) * buzz * throat(noise());
        });
        Add(s, at + 0.65, 0.4, [&](double t) {
            // The whistle starts 0.05 s after the snore ends. The inner sine shifts the phase,
            // which moves the pitch by only about 2 Hz around 900.
            return 0.12f * Envelope(t, 0.4, 0.1, 0.2) * Sine(900 * t + 0.3 * std::sin(6 * t));
        });
    }
    return s;
}

Samples Yodel() {
    // The jungle call: a chest voice that breaks up and down, with a wide vibrato.
    Samples s = Silence(1.7);
    Voice(
        s, 0, 1.6,
        [](double t) {
            // Each half of the cycle lasts 0.1 s, so after a steady 0.3 s the voice alternates
            // between about 430 and 260 Hz.
            double step = std::fmod(t * 5, 1.0) < 0.5 ? 0 : 1;
            double jump = t < 0.3 ? 0 : step * 170;
            return 260 + jump + 12 * std::sin(kTwoPi * 6 * t);
        },
        700, 1150, 0.9f, 0.05, 0.2);
    return s;
}

Samples Pop() {
    Samples s = Silence(0.2);
    Osc osc;
    Add(s, 0, 0.18, [&](double t) {
        // The pitch rises from 300 to 462 Hz during the 0.18 s, which makes the sound a pop and
        // not a thump.
        return 0.7f * Envelope(t, 0.18, 0.003, 0.05) * Sine(osc.Step(300 + 900 * t)) *
               Decay(t, 0.06);
    });
    return s;
}

// ---------------------------------------------------------------------------------------------
// The menu music: 112 beats a minute in C major; a melody over a walking bass, chords and light
// drums. The loop is rendered round its seam, so its last sample leads into its first.

constexpr double kBeat = 60.0 / 112;

// `beat` is the start counted from the beginning of the tune and `beats` the length; both are
// turned into seconds with kBeat.
struct Note {
    double beat, beats, midi;
};

void Lead(Samples& s, const Note& n, bool wrap) {
    double hz = Midi(n.midi), length = n.beats * kBeat;
    // The extra 0.15 s equals the release, so a note keeps its written length and fades under the
    // one that follows.
    Add(
        s, n.beat * kBeat, length + 0.15,
        [=](double t) {
            // The vibrato scales the whole phase, not the step, so its swing in pitch widens the
            // longer a note is held.
            float vib = static_cast<float>(std::sin(kTwoPi * 5 * t) * 0.003);
            double p = hz * (1 + vib) * t;
            return 0.22f * Envelope(t, length + 0.15, 0.01, 0.15) * Decay(t, 0.6) *
                   (Sine(p) + 0.35f * Sine(2 * p) + 0.15f * Triangle(std::fmod(3 * p, 1.0)));
        },
        wrap);
}

void Bass(Samples& s, double beat, double midi, bool wrap) {
    // Stops a tenth of a beat early, so repeated bass notes stay apart.
    double hz = Midi(midi), length = kBeat * 0.9;
    Add(
        s, beat * kBeat, length,
        [=](double t) {
            return 0.28f * Envelope(t, length, 0.005, 0.08) * Triangle(std::fmod(hz * t, 1.0)) *
                   Decay(t, 0.35);
        },
        wrap);
}

void Chord(Samples& s, double beat, double beats, std::initializer_list<double> notes, bool wrap) {
    double length = beats * kBeat;
    // The frequencies are worked out once, not for each sample; the lambda keeps its own copy of
    // the list.
    std::vector<double> hz;
    for (double n : notes)
        hz.push_back(Midi(n));
    Add(
        s, beat * kBeat, length,
        [=](double t) {
            float sum = 0;
            for (double f : hz)
                sum += Sine(f * t) + 0.2f * Sine(2 * f * t);
            return 0.05f * Envelope(t, length, 0.08, 0.3) * sum;
        },
        wrap);
}

// A low drum on the beat and a noise tick half a beat later. The noise is passed by reference so
// that it runs on from tick to tick; a copy would make them all identical.
void Drums(Samples& s, double beat, bool wrap, Noise& noise) {
    Add(
        s, beat * kBeat, 0.18,
        [](double t) { return 0.5f * Decay(t, 0.05) * Sine((110 * std::exp(-t * 25) + 45) * t); },
        wrap);
    Add(
        s, (beat + 0.5) * kBeat, 0.05,
        [&noise](double t) { return 0.07f * Decay(t, 0.012) * noise(); }, wrap);
}

// Bars of chords: C, Am, F, G (and back).
constexpr double kRoots[] = {48, 45, 41, 43};
// With root + 12 below, these two tables give the notes of each bar's chord: 60-64-67, 57-60-64,
// 53-65-69 and 55-62-67. The three tables share one index and must stay the same length.
constexpr double kThirds[] = {64, 60, 65, 62};
constexpr double kFifths[] = {67, 64, 69, 67};

// Fills `bars` bars of four beats, repeating the chords every four. The caller's buffer must
// match: 16 beats for 4 bars, 32 for 8.
void Accompany(Samples& s, int bars, bool wrap, uint32_t seed) {
    Noise noise(seed);
    for (int bar = 0; bar < bars; ++bar) {
        int c = bar % 4;
        double root = kRoots[c];
        Chord(s, bar * 4, 4, {root + 12, kThirds[c], kFifths[c]}, wrap);
        // Steps above the root, one per beat: root, fifth, octave, fifth. In the first bar the
        // bass plays 48, 55, 60, 55.
        const double walk[] = {0, 7, 12, 7};
        for (int b = 0; b < 4; ++b) {
            Bass(s, bar * 4 + b, root + walk[b], wrap);
            Drums(s, bar * 4 + b, wrap, noise);
        }
    }
}

Samples MainTheme1() {
    // Four bars that climb to a bright ending, then a held note into the loop.
    const Note melody[] = {{0, 1, 72},     {1, 1, 76},  {2, 1, 79},  {3, 1, 76},  {4, 0.5, 74},
                           {4.5, 0.5, 76}, {5, 1, 72},  {6, 2, 69},  {8, 1, 77},  {9, 1, 81},
                           {10, 1, 84},    {11, 1, 81}, {12, 1, 79}, {13, 1, 83}, {14, 2, 86}};
    // The last note rings out before the loop begins.
    Samples s = Silence(16 * kBeat + 0.3);
    for (const Note& n : melody)
        Lead(s, n, false);
    Accompany(s, 4, false, 81);
    return s;
}

// Eight bars, so the chords go round twice. The buffer is exactly 32 beats with no room for a
// tail: the last note's 0.15 s fade wraps and mixes into the opening, which is why wrap is true
// for both parts.
Samples MainTheme2() {
    const Note melody[] = {{0, 1, 76},  {1, 0.5, 79}, {1.5, 0.5, 76}, {2, 1, 74},      {3, 1, 72},
                           {4, 1, 72},  {5, 0.5, 74}, {5.5, 0.5, 76}, {6, 2, 69},      {8, 1, 77},
                           {9, 1, 76},  {10, 1, 74},  {11, 1, 72},    {12, 1, 74},     {13, 1, 76},
                           {14, 2, 74}, {16, 1, 76},  {17, 0.5, 79},  {17.5, 0.5, 81}, {18, 1, 84},
                           {19, 1, 79}, {20, 1, 81},  {21, 1, 79},    {22, 2, 76},     {24, 1, 77},
                           {25, 1, 81}, {26, 1, 79},  {27, 1, 77},    {28, 1, 76},     {29, 1, 74},
                           {30, 2, 72}};
    Samples s = Silence(32 * kBeat);
    for (const Note& n : melody)
        Lead(s, n, true);
    Accompany(s, 8, true, 91);
    return s;
}

// Three rising notes and a ringing major chord: a game won.
Samples Fanfare() {
    // Room for the chord, which starts at 0.42 s, after the third note's start at 0.26 s, and
    // rings for 1.25 s, to 1.67 s.
    Samples s = Silence(1.7);
    const double rising[] = {67, 72, 76};
    for (int i = 0; i < 3; ++i) {
        const double at = 0.13 * i, hz = Midi(rising[i]);
        Bell(s, at, hz, 0.4, 0.45f);
        Add(s, at, 0.25, [hz](double t) {
            return 0.3f * Envelope(t, 0.25, 0.002, 0.05) * Triangle(std::fmod(hz * t, 1.0));
        });
    }
    for (double note : {72.0, 76.0, 79.0, 84.0})
        Bell(s, 0.42, Midi(note), 1.25, 0.3f);
    return s;
}

}  // namespace

// A name becomes a file name, so it must be unique or a later clip would replace an earlier one.
// It also selects the loudness through its prefix.
std::vector<std::pair<std::string, std::function<Samples()>>> Catalogue() {
    return {
        {"button_click", Click},
        {"enter_game",
         [] {
             return Chime({60, 64, 67, 72}, 0.07, 0.45, 0.4f);
         }},
        {"player_joined",
         [] {
             return Chime({76, 83}, 0.12, 0.6, 0.5f);
         }},
        {"player_left", PlayerLeft},
        {"keyboard_click", KeyboardClick},
        {"wrong_answer_1", [] { return Buzz(139, 0.38, 0, 0.8f, 1); }},
        {"wrong_answer_2", WrongTwoStep},
        {"wrong_answer_3", [] { return Buzz(110, 0.45, 0.08, 0.8f, 2); }},
        {"correct_answer",
         [] {
             return Bright({72, 76, 79, 84}, 0.06);
         }},
        {"timer_10", TimerUnder10},
        {"timer", [] { return Tick(1150, 0.09, 0.35f); }},
        {"winner", Fanfare},
        {"player_guessed",
         [] {
             return Bright({79, 84, 88, 91}, 0.07);
         }},
        {"emoticon_bling", Bling},
        {"emoticon_donkey", Donkey},
        {"emoticon_bomb", Bomb},
        {"emoticon_laughing", Laughing},
        {"emoticon_red_card", Whistle},
        {"emoticon_suicide", Fall},
        {"emoticon_fart", Fart},
        {"emoticon_sleepy", Snore},
        {"emoticon_tarzan", Yodel},
        {"emoticon_other", Pop},
        {"main_theme_1", MainTheme1},
        {"main_theme_2", MainTheme2},
    };
}

// Only the prefix decides: "emoticon_bomb" gets 0.05, while "timer" and "main_theme_1" get 0.1. A
// new emoticon sound needs the prefix to be levelled with the others.
double LoudnessFor(const std::string& name) {
    return name.starts_with("emoticon_") ? kEmoticonLoudness : kEffectLoudness;
}

std::vector<int16_t> ToPcm(const Samples& samples, double loudness) {
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    const double now = Loudness(samples);
    // The smaller gain wins, so a clip with sharp peaks may end up quieter than asked. With peak
    // 0.5, measured loudness 0.2 and target 0.1, the choice is between 1.7 and 0.5, and 0.5 is
    // used. A silent or empty clip keeps gain 1, which avoids dividing by zero.
    float gain = peak > 0 ? static_cast<float>(std::min(0.85 / peak, loudness / now)) : 1.0f;
    std::vector<int16_t> out(samples.size());
    // Scaling by 32767 after the clamp keeps both signs within 16 bits; a peak of 0.85 becomes
    // 27852.
    for (size_t i = 0; i < samples.size(); ++i)
        out[i] =
            static_cast<int16_t>(std::lround(std::clamp(samples[i] * gain, -1.0f, 1.0f) * 32767));
    return out;
}

}  // namespace pendrix::soundgen
