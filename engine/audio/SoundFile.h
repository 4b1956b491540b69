#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>

struct mpg123_handle_struct;

namespace audio {

// A file's extension in small letters ("mp3"); empty when its name has none.
std::string lowerExtensionOf(const std::string& path);

// An open sound file for reading: MPEG audio (.mp3) through libmpg123, told to be quiet (a
// damaged file is the caller's to report, with its name, not the decoder's to print on the
// terminal), everything else through libsndfile. libsndfile's samples come out as floats and are
// converted here, because float files read straight into shorts come back as zeros.
class SoundFile
{
public:
    SoundFile() = default;
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // False, with the library's reason in `error` when given, when the file cannot be read.
    bool open(const std::string& path, std::string* error = nullptr);
    void close();
    bool isOpen() const { return _file != nullptr || _mpeg != nullptr; }

    int channels() const { return _info.channels; }
    int sampleRate() const { return _info.samplerate; }
    // As the header declares it; decoders of compressed formats may deliver a different count.
    int64_t declaredFrames() const { return _info.frames; }
    int majorFormat() const { return _info.format & SF_FORMAT_TYPEMASK; }
    int subtype() const { return _info.format & SF_FORMAT_SUBMASK; }
    int endianness() const { return _info.format & SF_FORMAT_ENDMASK; }

    // Reads up to `frames` frames of signed 16-bit interleaved samples; answers the frames
    // read, 0 at the end, -1 on a read error.
    int64_t readShorts(int16_t* out, int64_t frames);
    // Reads up to `bytes` bytes of the stored sample data as it is; -1 on a read error.
    int64_t readRaw(void* out, int64_t bytes);

    bool seekFrame(int64_t frame);

private:
    bool openMpeg(const std::string& path, std::string* error);

    SNDFILE* _file = nullptr;
    mpg123_handle_struct* _mpeg = nullptr;
    SF_INFO _info{};
};

} // namespace audio
