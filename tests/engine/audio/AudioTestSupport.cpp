/*
 * Supplies the audio tests' shared helpers: writing sine tones with libsndfile, driving the
 * loopback output, and measuring what it renders. Rendered buffers are interleaved stereo floats,
 * and rms and audibleLength read them as left/right pairs. renderWithUpdates calls
 * AudioPlayer::update() between chunks, the way a frame loop would.
 */
#include "tests/engine/audio/AudioTestSupport.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/AudioPlayer.h"
#include "tests/support/TestEnvironment.h"

namespace audio_test {

std::string writeTone(const std::string& path, const ToneShape& tone)
{
    SF_INFO info{};
    info.samplerate = tone.sampleRate;
    info.channels = tone.channels;
    info.format = tone.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << "cannot write " << path << ": " << sf_strerror(nullptr);
    // Returns the path even when the write failed, so the caller's open fails and reports its own
    // error.
    if (!file)
        return path;
    // Interleaved frames with the same sine value on every channel.
    std::vector<float> samples(static_cast<size_t>(tone.frames * tone.channels));
    for (long i = 0; i < tone.frames; ++i) {
        float v = static_cast<float>(tone.amplitude * std::sin(2.0 * M_PI * tone.frequency * i / tone.sampleRate));
        for (int c = 0; c < tone.channels; ++c)
            samples[static_cast<size_t>(i * tone.channels + c)] = v;
    }
    EXPECT_EQ(sf_writef_float(file, samples.data(), tone.frames), tone.frames);
    sf_close(file);
    return path;
}

std::string tempDir()
{
    return engine_test::TestEnvironment::instance().makeTempDir("audio");
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<float> render(int frames)
{
    // Two floats per frame: the output is read as stereo.
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    EXPECT_TRUE(audio::AudioOutput::render(out.data(), frames));
    return out;
}

std::vector<float> renderWithUpdates(int frames, int step)
{
    std::vector<float> all;
    for (int done = 0; done < frames; done += step) {
        // The last chunk is shortened to what remains: 10 frames with step 4 render 4, 4 and 2,
        // with an update after each.
        std::vector<float> part = render(std::min(step, frames - done));
        all.insert(all.end(), part.begin(), part.end());
        audio::AudioPlayer::update();
    }
    return all;
}

double rms(const std::vector<float>& frames, long first, long count)
{
    double sum = 0.0;
    long n = 0;
    // Stops at the buffer's end, so a count that runs past it averages only the frames present;
    // each frame adds two samples.
    for (long i = first; i < first + count && (i * 2 + 1) < static_cast<long>(frames.size()); ++i) {
        sum += double(frames[i * 2]) * frames[i * 2] + double(frames[i * 2 + 1]) * frames[i * 2 + 1];
        n += 2;
    }
    // An empty or out-of-range span gives 0.
    return n ? std::sqrt(sum / n) : 0.0;
}

long audibleLength(const std::vector<float>& frames, float threshold)
{
    long last = 0;
    // Returns one past the last frame whose left or right sample exceeds the threshold: a tone
    // loud through frame 22049 gives 22050, and an all-quiet buffer gives 0.
    for (long i = 0; i * 2 + 1 < static_cast<long>(frames.size()); ++i) {
        if (std::fabs(frames[i * 2]) > threshold || std::fabs(frames[i * 2 + 1]) > threshold)
            last = i + 1;
    }
    return last;
}

void LoopbackTest::SetUp()
{
    // Puts the output in loopback before each test, so the render helpers produce the mix.
    audio::AudioOutput::setLoopback(true);
}

} // namespace audio_test
