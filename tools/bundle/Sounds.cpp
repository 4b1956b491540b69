/*
 * Synthesises the game's sound effects from formulas of time and writes each one as a mono 44.1
 * kHz MP3 through libsndfile. Each Sound pairs a file name and a length with a Voice function.
 * render samples that function once per sample, applies edge fades and clipping, and hands the
 * result to writeMp3. The noise voices carry their own seeded generator, so the output does not
 * vary between runs.
 */
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "tools/bundle/Bundle.h"

namespace bundle {

namespace {

const double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;

// A fixed noise source, so every run writes the same sounds.
class Noise
{
public:
    explicit Noise(uint32_t seed) : _state(seed) {}
    // Linear congruential step over 32-bit state. The top 24 bits, shifted down to 0 to 2^24−1 and
    // divided by 2^23, land in [0, 2); subtracting 1 gives [-1, 1).
    double next()
    {
        _state = _state * 1664525u + 1013904223u;
        return static_cast<double>(_state >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t _state;
};

using Voice = std::function<double(double t)>;

// The sample count is truncated, e.g. 0.15 s gives 6615 samples. voice is taken by value, so a
// stateful lambda is copied here and its Noise restarts from the seed on every call; it is then
// called once per sample, in time order.
std::vector<float> render(double seconds, Voice voice)
{
    std::vector<float> samples(static_cast<size_t>(seconds * kRate));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // 5 ms fades at both ends keep the edges free of clicks.
        const double edge = std::min(1.0, std::min(t, seconds - t) / 0.005);
        // Clamped to [-1, 1], since the float samples are treated as full scale at ±1.
        samples[i] = static_cast<float>(std::max(-1.0, std::min(1.0, voice(t) * edge)));
    }
    return samples;
}

double tone(double f, double t) { return std::sin(2 * kPi * f * t); }

bool writeMp3(const std::string& path, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s (libsndfile needs MP3 support, 1.1.0 or newer)\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    int mode = SF_BITRATE_MODE_CONSTANT;
    sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    double level = 0.4;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    const sf_count_t written = sf_write_float(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    // sf_close runs even after a short write, and success needs both a complete write and a clean
    // close.
    const bool ok = written == static_cast<sf_count_t>(samples.size());
    return sf_close(file) == 0 && ok;
}

} // namespace

bool writeSounds(const std::string& out)
{
    struct Sound
    {
        std::string name;
        double seconds;
        Voice voice;
    };
    std::vector<Sound> sounds;

    // Jumps: one blip per line, rising a whole tone per line.
    for (int line = 1; line <= 6; ++line) {
        const double f0 = 440.0 * std::pow(2.0, (line - 1) * 2 / 12.0);
        sounds.push_back({std::to_string(line) + ".mp3", 0.15, [f0](double t) {
                              const double f = f0 * (1 + 0.6 * t / 0.15); // a short upward sweep
                              // The same 18/s decay on the fundamental and its octave leaves about
                              // 7% of the start level by 0.15 s.
                              return 0.5 * std::exp(-t * 18) * tone(f, t) + 0.15 * std::exp(-t * 18) * tone(2 * f, t);
                          }});
    }
    sounds.push_back({"click.mp3", 0.05, [](double t) { return 0.6 * std::exp(-t * 120) * tone(1800, t); }});
    // Noise decaying at 7/s over a 70 Hz rumble that decays slightly faster.
    sounds.push_back({"crash.mp3", 0.6, [noise = Noise(7)](double t) mutable {
                          return 0.7 * std::exp(-t * 7) * noise.next() + 0.4 * std::exp(-t * 9) * tone(70, t);
                      }});
    for (int k = 1; k <= 3; ++k) {
        // k = 1, 2, 3 give pitch 1.15, 1.3 and 1.45, lengths 1.1, 1.2 and 1.3 s, and noise seeds
        // 11, 12 and 13.
        const double pitch = 1.0 + 0.15 * k;
        sounds.push_back({"fireworks_0" + std::to_string(k) + ".mp3", 1.0 + 0.1 * k,
                          [pitch, noise = Noise(10 + k)](double t) mutable {
                              const double rise = 0.45;
                              if (t < rise) // the whistle going up
                                  return 0.3 * tone(900 * pitch + 1400 * pitch * t, t);
                              const double u = t - rise; // then the bang and crackle
                              // Noise is drawn only after 0.45 s. The 23 Hz term swings the
                              // crackle between 0.2 and 1.0 of the decaying level.
                              return 0.8 * std::exp(-u * 6) * noise.next() * (0.6 + 0.4 * tone(23, u));
                          }});
    }
    sounds.push_back({"message.mp3", 0.35, [](double t) {
                          // fmod restarts the decay every 0.15 s, so the 1319 Hz part gets a fresh
                          // attack at 0.15 s and again at 0.30 s.
                          return 0.45 * (t < 0.15 ? tone(988, t) : tone(1319, t)) * std::exp(-std::fmod(t, 0.15) * 10);
                      }});
    sounds.push_back({"getMessage.mp3", 0.4, [](double t) {
                          return 0.45 * (t < 0.2 ? tone(784, t) : tone(1175, t)) * std::exp(-std::fmod(t, 0.2) * 8);
                      }});
    sounds.push_back({"congrats.mp3", 1.2, [](double t) {
                          static const double kNotes[] = {523.25, 659.25, 783.99, 1046.5};
                          // Four notes of 0.15 s each. From 0.45 s the index stays at 3, so the
                          // last note rings to 1.2 s with the slower 2.5/s decay.
                          const int i = std::min(3, static_cast<int>(t / 0.15));
                          const double local = t - i * 0.15;
                          return 0.45 * tone(kNotes[i], t) * std::exp(-local * (i == 3 ? 2.5 : 9));
                      }});
    sounds.push_back({"Launch.mp3", 1.6, [](double t) {
                          static const double kNotes[] = {392.0, 523.25, 659.25, 587.33, 783.99};
                          // Five notes of 0.2 s each. From 0.8 s the last note holds to 1.6 s with
                          // a 2/s decay; the others decay at 6/s.
                          const int i = std::min(4, static_cast<int>(t / 0.2));
                          const double local = t - i * 0.2;
                          const double f = kNotes[i];
                          return 0.35 * (tone(f, t) + 0.3 * tone(2 * f, t)) * std::exp(-local * (i == 4 ? 2 : 6));
                      }});

    // Stops at the first failed file; sounds written before it stay on disk.
    for (const Sound& s : sounds) {
        if (!writeMp3(out + "/sounds/" + s.name, render(s.seconds, s.voice)))
            return false;
    }
    return true;
}

} // namespace bundle
