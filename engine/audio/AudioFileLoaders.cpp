/*
 * Decodes a whole sound file into one byte buffer with an OpenAL format and rate, or nullopt on
 * any failure. loadAudioData picks the loader by extension: one copies little-endian 8- or 16-bit
 * PCM as stored, the other reads any decodable file as signed 16-bit in chunks. Both refuse more
 * than two channels and stay within INT32_MAX bytes.
 */
#include "engine/audio/AudioFileLoaders.h"

#include <algorithm>
#include <cstdint>

#include "engine/audio/SoundFile.h"

namespace audio {

namespace {

// An explicit byte order in the file wins; with the default order only the WAV family counts as
// little-endian, so other containers are rejected by the caller.
bool isLittleEndian(const SoundFile& file)
{
    switch (file.endianness()) {
    case SF_ENDIAN_LITTLE:
        return true;
    case SF_ENDIAN_BIG:
        return false;
    default:
        break;
    }
    // The container's own byte order.
    switch (file.majorFormat()) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_W64:
    case SF_FORMAT_RF64:
        return true;
    default:
        return false;
    }
}

ALenum formatFor(int channels, bool sixteenBit)
{
    // Stereo adds 2 and 16-bit adds 1, giving four consecutive values: stereo 16-bit is 0x1100 + 2
    // + 1 = 0x1103, mono 8-bit is 0x1100.
    return static_cast<ALenum>(0x1100 + 2 * (channels > 1 ? 1 : 0) + (sixteenBit ? 1 : 0));
}

} // namespace

AudioLoader audioLoaderForPath(const std::string& path)
{
    const std::string ext = lowerExtensionOf(path);
    return ext.empty() || ext == "wav" ? AudioLoader::AudioFile : AudioLoader::Converting;
}

std::optional<DecodedAudio> loadAudioFileData(const std::string& path)
{
    SoundFile file;
    if (!file.open(path))
        return std::nullopt;
    const int subtype = file.subtype();
    if (subtype != SF_FORMAT_PCM_U8 && subtype != SF_FORMAT_PCM_S8 && subtype != SF_FORMAT_PCM_16)
        return std::nullopt;
    if (!isLittleEndian(file) || file.channels() > 2)
        return std::nullopt;
    const bool sixteenBit = subtype == SF_FORMAT_PCM_16;
    const int64_t bytesPerFrame = int64_t(file.channels()) * (sixteenBit ? 2 : 1);
    // Rejects an empty or negative declared length and anything over INT32_MAX bytes; stereo
    // 16-bit has 4 bytes per frame, so at most 536870911 frames pass.
    if (file.declaredFrames() <= 0 || file.declaredFrames() > INT32_MAX / bytesPerFrame)
        return std::nullopt;

    DecodedAudio out;
    out.bytes.resize(static_cast<size_t>(file.declaredFrames() * bytesPerFrame));
    int64_t read = file.readRaw(out.bytes.data(), static_cast<int64_t>(out.bytes.size()));
    if (read <= 0)
        return std::nullopt;
    // The file may hold fewer bytes than declared, so the buffer shrinks to what was actually
    // read.
    out.bytes.resize(static_cast<size_t>(read));
    // Flipping the top bit shifts each byte by 128: signed -128 becomes 0, and 0 becomes 128.
    if (subtype == SF_FORMAT_PCM_S8) {
        // OpenAL's 8-bit samples are unsigned.
        for (unsigned char& b : out.bytes)
            b ^= 0x80;
    }
    out.format = formatFor(file.channels(), sixteenBit);
    out.frequency = file.sampleRate();
    return out;
}

std::optional<DecodedAudio> loadConvertedAudioFileData(const std::string& path)
{
    SoundFile file;
    if (!file.open(path) || file.channels() > 2)
        return std::nullopt;
    const int channels = file.channels();
    const size_t bytesPerFrame = sizeof(int16_t) * static_cast<size_t>(channels);
    constexpr int64_t kChunkFrames = 16384;

    // Grow with what the decoder delivers: compressed formats may declare a length they do
    // not hold.
    std::vector<int16_t> samples;
    int64_t frames = 0;
    for (;;) {
        // Stops before the next chunk could push the total past INT32_MAX bytes.
        if (frames * int64_t(bytesPerFrame) > INT32_MAX - kChunkFrames * int64_t(bytesPerFrame))
            return std::nullopt;
        samples.resize(static_cast<size_t>((frames + kChunkFrames) * channels));
        int64_t got = file.readShorts(samples.data() + frames * channels, kChunkFrames);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        frames += got;
    }
    if (frames == 0)
        return std::nullopt;

    DecodedAudio out;
    out.bytes.resize(static_cast<size_t>(frames) * bytesPerFrame);
    // samples may extend past the last frame read; only the frames read are copied, in the host's
    // byte order.
    std::copy_n(reinterpret_cast<const unsigned char*>(samples.data()), out.bytes.size(), out.bytes.data());
    out.format = formatFor(channels, true);
    out.frequency = file.sampleRate();
    return out;
}

std::optional<DecodedAudio> loadAudioData(const std::string& path)
{
    return audioLoaderForPath(path) == AudioLoader::AudioFile ? loadAudioFileData(path)
                                                              : loadConvertedAudioFileData(path);
}

} // namespace audio
