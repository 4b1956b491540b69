#include "engine/audio/SoundFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace audio {

SoundFile::~SoundFile()
{
    close();
}

bool SoundFile::open(const std::string& path, std::string* error)
{
    close();
    _info = SF_INFO{};
    _file = sf_open(path.c_str(), SFM_READ, &_info);
    if (!_file) {
        if (error)
            *error = sf_strerror(nullptr);
        return false;
    }
    if (_info.channels <= 0 || _info.samplerate <= 0) {
        if (error)
            *error = "no samples";
        close();
        return false;
    }
    return true;
}

void SoundFile::close()
{
    if (_file) {
        sf_close(_file);
        _file = nullptr;
    }
}

int64_t SoundFile::readShorts(int16_t* out, int64_t frames)
{
    if (!_file || frames <= 0)
        return _file ? 0 : -1;
    constexpr int64_t kChunkFrames = 4096;
    const int channels = _info.channels;
    std::vector<float> chunk(static_cast<size_t>(kChunkFrames * channels));
    int64_t total = 0;
    while (total < frames) {
        int64_t want = std::min(kChunkFrames, frames - total);
        sf_count_t got = sf_readf_float(_file, chunk.data(), want);
        if (got < 0 || sf_error(_file) != SF_ERR_NO_ERROR)
            return -1;
        if (got == 0)
            break;
        int16_t* dst = out + total * channels;
        for (int64_t i = 0; i < got * channels; ++i) {
            float v = chunk[static_cast<size_t>(i)];
            // Integer sources come back exactly as stored at this scale.
            float scaled = std::nearbyint(std::isnan(v) ? 0.0f : v * 32768.0f);
            dst[i] = static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
        }
        total += got;
    }
    return total;
}

int64_t SoundFile::readRaw(void* out, int64_t bytes)
{
    if (!_file)
        return -1;
    sf_count_t got = sf_read_raw(_file, out, bytes);
    if (got < 0 || sf_error(_file) != SF_ERR_NO_ERROR)
        return -1;
    return got;
}

bool SoundFile::seekFrame(int64_t frame)
{
    return _file && sf_seek(_file, frame, SEEK_SET) == frame;
}

} // namespace audio
