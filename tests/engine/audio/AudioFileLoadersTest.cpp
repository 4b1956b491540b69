/*
 * Checks the audio loaders: which loader a path selects, and what the plain loader and the
 * converting loader each make of a range of written tone files. It also covers how missing,
 * malformed, truncated and damaged input fails. The plain loader keeps 8- and 16-bit PCM WAV of
 * one or two channels as written, while the converter turns every other accepted encoding into
 * 16-bit samples. loadAudioData picks between the two by the path's extension.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/audio/AudioFileLoaders.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

struct LoaderChoiceCase
{
    const char* path;
    AudioLoader loader;
};

class AudioLoaderChoiceTest : public ::testing::TestWithParam<LoaderChoiceCase>
{
};

TEST_P(AudioLoaderChoiceTest, ChosenByExtension)
{
    EXPECT_EQ(audioLoaderForPath(GetParam().path), GetParam().loader) << GetParam().path;
}

// Only a ".wav" extension, in any letter case, or no extension at all selects the plain loader.
// The dot in "sounds.v2" belongs to a directory and does not count, and in "effect.wav.ogg" the
// last extension decides.
INSTANTIATE_TEST_SUITE_P(
    Paths, AudioLoaderChoiceTest,
    ::testing::Values(LoaderChoiceCase{"SOUND.WAV", AudioLoader::AudioFile},
                      LoaderChoiceCase{"/res/sounds/jump.wav", AudioLoader::AudioFile},
                      LoaderChoiceCase{"/res/sounds/Jump.Wav", AudioLoader::AudioFile},
                      LoaderChoiceCase{"/res/sounds/noextension", AudioLoader::AudioFile},
                      LoaderChoiceCase{"/res/sounds.v2/noextension", AudioLoader::AudioFile},
                      LoaderChoiceCase{"/res/sounds/music.mp3", AudioLoader::Converting},
                      LoaderChoiceCase{"/res/sounds/effect.caf", AudioLoader::Converting},
                      LoaderChoiceCase{"/res/sounds/effect.ogg", AudioLoader::Converting},
                      LoaderChoiceCase{"/res/sounds/effect.wav.ogg", AudioLoader::Converting}));

// What each loader makes of one kind of file: nullopt expected means it must fail.
struct FileCase
{
    const char* name;
    int format;
    int channels;
    bool plainLoads;
    ALenum plainFormat;
    int plainBytesPerFrame;
    bool convertLoads;
};

class AudioFileKindTest : public ::testing::TestWithParam<FileCase>
{
};

TEST_P(AudioFileKindTest, LoadersAcceptWhatTheyCanPlay)
{
    const FileCase& c = GetParam();
    ToneShape tone;
    tone.format = c.format;
    tone.channels = c.channels;
    tone.frames = 22050;
    // Each file holds 22050 frames, half a second at the 44100 Hz rate both loaders report.
    std::string path = writeTone(tempDir() + "/" + c.name, tone);

    std::optional<DecodedAudio> plain = loadAudioFileData(path);
    ASSERT_EQ(plain.has_value(), c.plainLoads);
    if (plain) {
        EXPECT_EQ(plain->format, c.plainFormat);
        EXPECT_EQ(plain->frequency, 44100);
        // The size is frames times bytes per frame, and a frame is channels times bytes per
        // sample: stereo 16-bit gives 22050 × 4 = 88200 bytes.
        EXPECT_EQ(plain->bytes.size(), size_t(22050 * c.plainBytesPerFrame));
    }

    std::optional<DecodedAudio> converted = loadConvertedAudioFileData(path);
    ASSERT_EQ(converted.has_value(), c.convertLoads);
    if (converted) {
        // Converted data is 16-bit whatever the source depth, so a frame takes 2 bytes per
        // channel.
        EXPECT_EQ(converted->format, c.channels > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
        EXPECT_EQ(converted->frequency, 44100);
        // Compressed formats may pad their last block; never less than what was written.
        size_t frames = converted->bytes.size() / (2 * size_t(c.channels));
        EXPECT_GE(frames, 22050u);
        EXPECT_LE(frames, 22050u + 4096u);
        // The samples are the tone, not zeros: its peak is near 0.5 of full scale.
        const auto* samples = reinterpret_cast<const int16_t*>(converted->bytes.data());
        int peak = 0;
        for (size_t i = 0; i < converted->bytes.size() / 2; ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        EXPECT_NEAR(peak, 16384, 1200) << c.name;
    }
}

// Columns: file name, encoding, channels, whether the plain loader accepts the file (with its
// format and bytes per frame), and whether the converter does. The three-channel file is refused
// by both.
INSTANTIATE_TEST_SUITE_P(
    Kinds, AudioFileKindTest,
    ::testing::Values(
        FileCase{"mono16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, true, AL_FORMAT_MONO16, 2, true},
        FileCase{"stereo16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true, AL_FORMAT_STEREO16, 4, true},
        FileCase{"mono8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, true, AL_FORMAT_MONO8, 1, true},
        FileCase{"stereo8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, true, AL_FORMAT_STEREO8, 2, true},
        FileCase{"deep24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, false, 0, 0, true},
        FileCase{"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, false, 0, 0, true},
        FileCase{"bigendian.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, false, 0, 0, true},
        FileCase{"three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, false, 0, 0, false},
        FileCase{"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, false, 0, 0, true},
        FileCase{"layer3.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, false, 0, 0, true}),
    [](const ::testing::TestParamInfo<FileCase>& info) {
        std::string name = info.param.name;
        // Test names are the file names up to the first dot, such as "mono16", which keeps them
        // unique and usable as framework names.
        return name.substr(0, name.find('.'));
    });

TEST(AudioFileLoadersTest, SixteenBitSamplesComeThroughExactly)
{
    ToneShape tone;
    tone.frames = 1000;
    std::string path = writeTone(tempDir() + "/exact.wav", tone);
    std::optional<DecodedAudio> plain = loadAudioFileData(path);
    std::optional<DecodedAudio> converted = loadConvertedAudioFileData(path);
    ASSERT_TRUE(plain && converted);
    // For 16-bit WAV both paths must give byte-identical samples, so conversion changes nothing in
    // data already in the target form.
    EXPECT_EQ(plain->bytes, converted->bytes);
}

TEST(AudioFileLoadersTest, MissingAndMalformedFilesFail)
{
    std::string dir = tempDir();
    // 300 bytes of one repeated value make no valid header, and the empty file has none at all.
    // All three loaders must return no value for these and for the absent file.
    writeBytes(dir + "/garbage.wav", std::vector<unsigned char>(300, 0x5A));
    writeBytes(dir + "/empty.wav", {});
    for (const char* name : {"/missing.wav", "/garbage.wav", "/empty.wav"}) {
        EXPECT_FALSE(loadAudioFileData(dir + name)) << name;
        EXPECT_FALSE(loadConvertedAudioFileData(dir + name)) << name;
        EXPECT_FALSE(loadAudioData(dir + name)) << name;
    }
}

TEST(AudioFileLoadersTest, TruncatedFileGivesTheFramesActuallyThere)
{
    ToneShape tone;
    tone.frames = 10000;
    std::string dir = tempDir();
    std::vector<unsigned char> whole = readBytes(writeTone(dir + "/whole.wav", tone));
    // A 44-byte header plus 10000 mono 16-bit frames of 2 bytes each.
    ASSERT_EQ(whole.size(), 44u + 20000u);
    // Cut the data short: the header still declares 10000 frames.
    std::vector<unsigned char> cut(whole.begin(), whole.begin() + 44 + 2 * 6000);
    writeBytes(dir + "/cut.wav", cut);
    // The same bytes under a non-WAV name, to check that the converting loader likewise returns
    // only the frames actually present.
    writeBytes(dir + "/cut.raw16", cut);

    std::optional<DecodedAudio> plain = loadAudioFileData(dir + "/cut.wav");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->bytes.size(), 12000u);
    std::optional<DecodedAudio> converted = loadConvertedAudioFileData(dir + "/cut.raw16");
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->bytes.size(), 12000u);
    // The converted samples equal the file's own data bytes after the header, byte for byte.
    EXPECT_EQ(std::memcmp(converted->bytes.data(), whole.data() + 44, 12000), 0);
}

TEST(AudioFileLoadersTest, LoadAudioDataFollowsTheExtension)
{
    ToneShape tone;
    tone.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    tone.frames = 4410;
    std::string dir = tempDir();
    // The same 24-bit WAV bytes: refused under .wav, converted under any other name.
    std::string wav = writeTone(dir + "/deep.wav", tone);
    writeBytes(dir + "/deep.caf", readBytes(wav));
    EXPECT_FALSE(loadAudioData(wav));
    std::optional<DecodedAudio> converted = loadAudioData(dir + "/deep.caf");
    ASSERT_TRUE(converted);
    // 4410 frames at 2 bytes each: the 24-bit source comes out as one 16-bit channel.
    EXPECT_EQ(converted->bytes.size(), 8820u);
}

// A damaged MP3 is refused, and the decoder keeps quiet about it on the terminal: naming the file
// is the caller's (the log's), not a decoder's line without a name.
TEST(AudioFileLoadersTest, ADamagedMp3FailsWithoutTheDecodersOwnLines)
{
    ToneShape tone;
    tone.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    tone.frames = 22050;
    const std::string dir = tempDir();
    const std::vector<unsigned char> whole = readBytes(writeTone(dir + "/whole.mp3", tone));
    // The scrambled run starts a third of the way in and covers 1500 bytes. It stays inside the
    // file when size/3 + 1500 ≤ size, which holds from 2250 bytes on; the test demands more than
    // 3000.
    ASSERT_GT(whole.size(), 3000u);
    std::vector<unsigned char> scrambled = whole;
    for (size_t i = scrambled.size() / 3, n = 0; n < 1500; ++i, ++n)
        scrambled[i] = static_cast<unsigned char>(n * 97 + 13);
    writeBytes(dir + "/scrambled.mp3", scrambled);
    writeBytes(dir + "/garbage.mp3", std::vector<unsigned char>(700, 0x2B));
    for (const char* name : {"/scrambled.mp3", "/garbage.mp3"}) {
        SCOPED_TRACE(name);
        // Standard error is captured around each load on its own, so any line the decoder prints
        // shows up as non-empty text for that file.
        testing::internal::CaptureStderr();
        const bool loaded = loadAudioData(dir + name).has_value();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded);
        EXPECT_EQ(said, "");
    }
    testing::internal::CaptureStderr();
    // The intact file must load silently as well, so silence is demanded on success as much as on
    // failure.
    EXPECT_TRUE(loadAudioData(dir + "/whole.mp3"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

} // namespace
