/*
 * Opens sound files for reading and delivers signed 16-bit interleaved samples from either of two
 * decoders: names ending in mp3, in any case, go to libmpg123, and everything else goes to
 * libsndfile. Both paths fill the same SF_INFO, so channels, rate and frame count read the same
 * way, and MPEG files report libsndfile's MPEG layer III format. Only one handle is open at a
 * time, because open closes first and close releases whichever handle is set. readShorts and
 * seekFrame branch on the MPEG handle, while readRaw works only on the libsndfile path.
 */
#include "engine/audio/SoundFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace audio {

// Only a dot after the last slash counts, so "dir.v2/file" gives empty and "a/Song.MP3" gives
// "mp3". A name that starts with its only dot, such as ".wav", has no extension.
std::string lowerExtensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return {};
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

SoundFile::~SoundFile()
{
    close();
}

bool SoundFile::open(const std::string& path, std::string* error)
{
    close();
    // Cleared before either path, so a failed open leaves no channels or rate from an earlier
    // file.
    _info = SF_INFO{};
    if (lowerExtensionOf(path) == "mp3")
        return openMpeg(path, error);
    _file = sf_open(path.c_str(), SFM_READ, &_info);
    if (!_file) {
        if (error)
            *error = sf_strerror(nullptr);
        return false;
    }
    // A file that opens but declares no channels or rate is refused, so callers can size frames
    // from these two values.
    if (_info.channels <= 0 || _info.samplerate <= 0) {
        if (error)
            *error = "no samples";
        close();
        return false;
    }
    return true;
}

bool SoundFile::openMpeg(const std::string& path, std::string* error)
{
    int status = MPG123_OK;
    _mpeg = mpg123_new(nullptr, &status);
    if (!_mpeg) {
        if (error)
            *error = mpg123_plain_strerror(status);
        return false;
    }
    // Quiet, and no skipping over junk to find a frame again: damage is an error, not a note on
    // standard error and a sound with a piece missing.
    mpg123_param(_mpeg, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_NO_RESYNC, 0.0);
    // Whatever its rate and channels, signed 16-bit samples.
    mpg123_format_none(_mpeg);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // mpg123_format_none cleared every output format, so each supported rate is allowed again in
    // mono or stereo only as 16-bit; readShorts depends on this for its frame size.
    for (size_t i = 0; i < count; ++i)
        mpg123_format(_mpeg, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(_mpeg, path.c_str()) != MPG123_OK || mpg123_getformat(_mpeg, &rate, &channels, &encoding) != MPG123_OK
        || rate <= 0 || channels <= 0) {
        if (error)
            *error = mpg123_strerror(_mpeg);
        close();
        return false;
    }
    // The length, from the stream's information or by walking its frames: -1 when unknown.
    mpg123_scan(_mpeg);
    const off_t frames = mpg123_length(_mpeg);
    _info.channels = channels;
    _info.samplerate = static_cast<int>(rate);
    // Both an unknown length (-1) and zero are stored as 0.
    _info.frames = frames > 0 ? static_cast<sf_count_t>(frames) : 0;
    _info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    return true;
}

void SoundFile::close()
{
    if (_file) {
        sf_close(_file);
        _file = nullptr;
    }
    if (_mpeg) {
        mpg123_close(_mpeg);
        mpg123_delete(_mpeg);
        _mpeg = nullptr;
    }
}

int64_t SoundFile::readShorts(int16_t* out, int64_t frames)
{
    if (_mpeg) {
        if (frames <= 0)
            return 0;
        // For stereo, 1000 frames ask for 4000 bytes; a partial frame at the end is dropped by the
        // division below.
        const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(_info.channels);
        size_t done = 0;
        const int status = mpg123_read(_mpeg, out, static_cast<size_t>(frames) * frameBytes, &done);
        if (status != MPG123_OK && status != MPG123_DONE)
            return -1; // damaged, or a change of format halfway
        return static_cast<int64_t>(done / frameBytes);
    }
    // On an open file a count of zero or less reads nothing and answers 0; with no file it answers
    // -1.
    if (!_file || frames <= 0)
        return _file ? 0 : -1;
    constexpr int64_t kChunkFrames = 4096;
    const int channels = _info.channels;
    // Memory stays fixed whatever the request: 4096 frames at a time, so 8192 floats for stereo.
    std::vector<float> chunk(static_cast<size_t>(kChunkFrames * channels));
    int64_t total = 0;
    while (total < frames) {
        int64_t want = std::min(kChunkFrames, frames - total);
        sf_count_t got = sf_readf_float(_file, chunk.data(), want);
        if (got < 0 || sf_error(_file) != SF_ERR_NO_ERROR)
            return -1;
        // Zero frames means the end, so the answer can be fewer frames than asked for.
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
    // Bytes come back as stored, with no conversion; an MPEG file has no _file here, so it answers
    // -1.
    sf_count_t got = sf_read_raw(_file, out, bytes);
    if (got < 0 || sf_error(_file) != SF_ERR_NO_ERROR)
        return -1;
    return got;
}

bool SoundFile::seekFrame(int64_t frame)
{
    // Success means the position reported back equals the frame asked for.
    if (_mpeg)
        return mpg123_seek(_mpeg, static_cast<off_t>(frame), SEEK_SET) == static_cast<off_t>(frame);
    return _file && sf_seek(_file, frame, SEEK_SET) == frame;
}

} // namespace audio
