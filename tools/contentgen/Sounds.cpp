/*
 * Synthesises the game's sounds as mono float samples and encodes such samples as WAV bytes. Most
 * sounds start as a silent buffer into which Mallet and Pad add their tones; the piece change
 * sweep computes its samples directly. Sums of tones may go beyond full scale, so Normalise has to
 * run after the last tone has been added. EncodeWav then converts the finished samples to 16-bit
 * integers.
 */
#include "Sounds.h"

#include "Rng.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace contentgen {
namespace {

constexpr double kTurn = 6.283185307179586;
constexpr int kPlacementNotes = 5;
constexpr double kPlacementSeconds = 0.45;
constexpr double kMenuBeatsPerMinute = 84;
constexpr int kMenuBars = 8;  // about 23 seconds, played once
constexpr int kBeatsPerBar = 4;
constexpr double kMasterLevel = 0.8;  // headroom below full scale

// Note 69 is 440 Hz and 12 notes make an octave, so 81 gives 880 Hz.
double MidiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

std::vector<float> Silence(double seconds) {
    return std::vector<float>(static_cast<size_t>(seconds * kSampleRate), 0.0f);
}

// A struck bar: a few inharmonic partials that die away, the higher ones faster.
void Mallet(std::vector<float>& out, double start, double hz, double level, double decay) {
    const std::array<double, 3> ratio = {1.0, 3.93, 9.2}, weight = {1.0, 0.35, 0.12};
    const size_t s0 = static_cast<size_t>(start * kSampleRate);
    // After six decay times the fundamental is down to about 0.25 %, so stopping there is not
    // heard. The loop also ends with the buffer: a decay of 0.09 asks for 0.54 s, more than a
    // placement sound's 0.45 s.
    const size_t length = static_cast<size_t>(decay * 6 * kSampleRate);
    for (size_t i = 0; i < length && s0 + i < out.size(); ++i) {
        double t = double(i) / kSampleRate, v = 0;
        for (size_t k = 0; k < ratio.size(); ++k)
            v += weight[k] * std::sin(kTurn * hz * ratio[k] * t) * std::exp(-t / (decay / (1 + 2.0 * k)));
        double attack = std::min(1.0, t / 0.003);  // no click at the start
        out[s0 + i] += static_cast<float>(level * attack * v);
    }
}

// A soft sustained chord tone with slow attack and release.
void Pad(std::vector<float>& out, double start, double seconds, double hz, double level) {
    const size_t s0 = static_cast<size_t>(start * kSampleRate);
    const size_t length = static_cast<size_t>(seconds * kSampleRate);
    for (size_t i = 0; i < length && s0 + i < out.size(); ++i) {
        double t = double(i) / kSampleRate;
        // The smallest of the three wins: a rise over 0.25 s, a level of 1, and a fall over the
        // last 0.35 s.
        double envelope = std::min({1.0, t / 0.25, (seconds - t) / 0.35});
        // The overtone lies slightly off the octave, so it drifts against the fundamental and the
        // tone colour keeps moving slowly.
        double v = std::sin(kTurn * hz * t) + 0.3 * std::sin(kTurn * hz * 2.003 * t) +
                   0.15 * std::sin(kTurn * hz * 0.5 * t);
        out[s0 + i] += static_cast<float>(level * std::max(0.0, envelope) * v);
    }
}

void Normalise(std::vector<float>& samples) {
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::abs(s));
    // A silent buffer has no peak to divide by and stays as it is.
    if (peak <= 0)
        return;
    const float gain = static_cast<float>(kMasterLevel) / peak;
    for (float& s : samples)
        s *= gain;
}

// Low byte first, as WAV requires, whatever the byte order of the machine. Put32 likewise writes
// its low half first.
void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xffff));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

std::vector<Sound> PlacementSounds(std::uint64_t seed) {
    // A major pentatonic run, so that any two placements in a row sound well together.
    const std::array<int, kPlacementNotes> steps = {0, 2, 4, 7, 9};
    Rng rng(seed);
    // The upper bound is exclusive, so the root lies between 70 and 74. It is drawn once, which
    // keeps the five notes in one key.
    const int root = 72 + rng.Int(-2, 3);
    std::vector<Sound> out;
    for (int k = 0; k < kPlacementNotes; ++k) {
        Sound s{"place_" + std::to_string(k), Silence(kPlacementSeconds)};
        Mallet(s.samples, 0, MidiToHz(root + steps[k]), 1.0, 0.09);
        // A quieter octave, 2 ms later, brightens the strike.
        Mallet(s.samples, 0.002, MidiToHz(root + steps[k] + 12), 0.25, 0.05);
        Normalise(s.samples);
        out.push_back(std::move(s));
    }
    return out;
}

Sound PieceChangeSound() {
    Sound s{"piece_change", Silence(0.16)};
    double phase = 0;
    for (size_t i = 0; i < s.samples.size(); ++i) {
        double t = double(i) / kSampleRate, f = 500 + 2600 * t;  // a quick upward sweep
        // The phase is summed sample by sample because the frequency changes. Using sin(kTurn * f
        // * t) would make the pitch rise twice as fast.
        phase += kTurn * f / kSampleRate;
        // Half a sine wave, zero at both ends, so the sweep starts and stops without a click.
        double envelope = std::sin(std::min(1.0, t / 0.16) * kTurn / 2);
        s.samples[i] = static_cast<float>(envelope * (std::sin(phase) + 0.2 * std::sin(2 * phase)));
    }
    Normalise(s.samples);
    return s;
}

Sound LevelCompleteSound() {
    Sound s{"level_complete", Silence(2.2)};
    const std::array<int, 4> run = {60, 64, 67, 72};
    // The run's notes start at 0, 0.12, 0.24 and 0.36 s. The chord enters at 0.5 s and ends at 2.1
    // s, inside the buffer of 2.2 s.
    for (size_t k = 0; k < run.size(); ++k)
        Mallet(s.samples, 0.12 * k, MidiToHz(run[k]), 0.8, 0.15);
    for (int note : {60, 64, 67, 72, 76})
        Pad(s.samples, 0.5, 1.6, MidiToHz(note), 0.18);
    Mallet(s.samples, 0.5, MidiToHz(84), 0.5, 0.3);
    Normalise(s.samples);
    return s;
}

Sound MenuMusic(std::uint64_t seed) {
    const double beat = 60.0 / kMenuBeatsPerMinute;
    // The extra second lets the last notes ring out.
    Sound s{"menu_music", Silence(beat * kBeatsPerBar * kMenuBars + 1.0)};
    // I - vi - IV - V, twice; chords as MIDI notes around middle C.
    const std::array<std::array<int, 3>, 4> chords = {
        {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}}};
    const std::array<int, 5> scale = {0, 2, 4, 7, 9};
    Rng rng(seed);
    for (int bar = 0; bar < kMenuBars; ++bar) {
        const auto& chord = chords[bar % chords.size()];
        const double t0 = bar * kBeatsPerBar * beat;
        for (int note : chord)
            Pad(s.samples, t0, kBeatsPerBar * beat, MidiToHz(note - 12), 0.08);
        Mallet(s.samples, t0, MidiToHz(chord[0] - 24), 0.35, 0.35);
        // An arpeggio in eighths, with a melody note on some beats.
        for (int e = 0; e < kBeatsPerBar * 2; ++e) {
            // The index runs on through the bar while the second half moves up an octave: the
            // first chord gives 60, 64, 67, 60, then 76, 79, 72, 76.
            int note = chord[e % 3] + (e >= kBeatsPerBar ? 12 : 0);
            Mallet(s.samples, t0 + e * beat / 2, MidiToHz(note), 0.18, 0.12);
        }
        for (int b = 0; b < kBeatsPerBar; ++b) {
            // About 18 of the 32 beats get a melody note. Further draws happen only on those, so
            // changing the chance alters the rest of the melody.
            if (rng.Unit() < 0.55) {
                int note = 72 + scale[rng.Int(0, static_cast<int>(scale.size()))] + (rng.Coin() ? 0 : 12);
                Mallet(s.samples, t0 + b * beat, MidiToHz(note), 0.3, 0.2);
            }
        }
    }
    Normalise(s.samples);
    return s;
}

std::string EncodeWav(const std::vector<float>& samples) {
    constexpr std::uint16_t kChannels = 1, kBits = 16;
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t));
    std::string out = "RIFF";
    // The size of what follows this field: 36 bytes of remaining header plus the samples.
    Put32(out, 36 + dataBytes);
    out += "WAVEfmt ";
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, kChannels);
    Put32(out, kSampleRate);
    Put32(out, kSampleRate * kChannels * kBits / 8);
    Put16(out, kChannels * kBits / 8);
    Put16(out, kBits);
    out += "data";
    Put32(out, dataBytes);
    for (float f : samples) {
        // Clamping first makes a sample that is too loud stay at the limit instead of wrapping to
        // the opposite sign. A peak of 0.8 becomes 26214.
        long v = std::lround(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
        Put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)));
    }
    return out;
}

}  // namespace contentgen
