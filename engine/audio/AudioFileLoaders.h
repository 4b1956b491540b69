#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/audio/OpenAL.h"

namespace audio {

// A whole sound decoded into memory, ready for an OpenAL buffer.
struct DecodedAudio
{
    std::vector<unsigned char> bytes;
    ALenum format = 0;
    ALsizei frequency = 0;
};

enum class AudioLoader
{
    AudioFile,  // the stored PCM bytes as they are
    Converting, // any format the decoder reads, converted to signed 16-bit
};

// "wav" in any case, or no extension at all, reads the stored PCM; anything else converts.
AudioLoader audioLoaderForPath(const std::string& path);

// Little-endian linear PCM of 8 or 16 bits and one or two channels; anything else fails.
std::optional<DecodedAudio> loadAudioFileData(const std::string& path);
// Any readable file of one or two channels, as signed 16-bit at its own rate.
std::optional<DecodedAudio> loadConvertedAudioFileData(const std::string& path);
// The loader chosen by the path's extension.
std::optional<DecodedAudio> loadAudioData(const std::string& path);

} // namespace audio
