#include "engine/audio/AudioOutput.h"

#include <cstring>
#include <mutex>

#include "engine/base/Log.h"

namespace audio {

namespace {

std::mutex s_mutex;
bool s_loopback = false;
ALCdevice* s_device = nullptr;
bool s_deviceIsLoopback = false;
int s_users = 0;
int s_frequency = 44100;
bool s_reportedSilent = false;

ALCdevice* openDevice(bool loopback)
{
    if (loopback)
        return alcLoopbackOpenDeviceSOFT(nullptr);
    return alcOpenDevice(nullptr);
}

} // namespace

void AudioOutput::setLoopback(bool loopback)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_loopback = loopback;
}

bool AudioOutput::isLoopback()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_loopback;
}

ALCdevice* AudioOutput::acquireDevice()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_device) {
        s_device = openDevice(s_loopback);
        s_deviceIsLoopback = s_loopback;
        if (!s_device) {
            if (!s_reportedSilent) {
                s_reportedSilent = true;
                engine::log("audio: no sound device could be opened; the game runs silent");
            }
            return nullptr;
        }
    }
    ++s_users;
    return s_device;
}

void AudioOutput::releaseDevice(ALCdevice* device)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!device || device != s_device || s_users == 0)
        return;
    if (--s_users == 0) {
        alcCloseDevice(s_device);
        s_device = nullptr;
    }
}

ALCdevice* AudioOutput::currentDevice()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_device;
}

ALCcontext* AudioOutput::createContext(ALCdevice* device, int frequency)
{
    if (!device)
        return nullptr;
    bool loopback;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        loopback = device == s_device && s_deviceIsLoopback;
        if (frequency > 0)
            s_frequency = frequency;
        frequency = s_frequency;
    }
    std::vector<ALCint> attributes{ALC_FREQUENCY, frequency};
    if (loopback) {
        // Float output is exact; the limiter would reshape loud mixes.
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_FLOAT_SOFT, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    attributes.push_back(0);
    return alcCreateContext(device, attributes.data());
}

bool AudioOutput::render(float* out, int frames)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (frames <= 0)
        return s_device && s_deviceIsLoopback;
    if (!s_device || !s_deviceIsLoopback) {
        std::memset(out, 0, sizeof(float) * 2 * static_cast<size_t>(frames));
        return false;
    }
    alcRenderSamplesSOFT(s_device, out, frames);
    return true;
}

int AudioOutput::frequency()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_frequency;
}

} // namespace audio
