#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

namespace audio_test {

// A sine tone written with libsndfile in the given container and sample format.
struct ToneShape
{
    int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    int channels = 1;
    int sampleRate = 44100;
    long frames = 44100;
    double frequency = 440.0;
    double amplitude = 0.5;
};

// Writes the tone; fails the test when libsndfile cannot write that format.
std::string writeTone(const std::string& path, const ToneShape& tone);
// A fresh directory for this test's files.
std::string tempDir();
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::string& path);

// Interleaved stereo float frames from the loopback device.
std::vector<float> render(int frames);
// Renders in frame-sized steps with a music-player update after each, as the frame loop does.
std::vector<float> renderWithUpdates(int frames, int step = 735);
// Root mean square of both channels over [first, first + count) frames.
double rms(const std::vector<float>& frames, long first, long count);
// The number of frames, from the start, up to the last one louder than `threshold`.
long audibleLength(const std::vector<float>& frames, float threshold = 1e-3f);

// Every test of this fixture runs on a loopback output that renders into memory.
class LoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override;
};

} // namespace audio_test
