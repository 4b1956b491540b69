#include "engine/audio/AudioOutput.h"

#include <AL/efx.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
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
// Every context made on the device and not yet destroyed.
std::vector<ALCcontext*> s_contexts;
bool s_libraryPrepared = false;
bool s_libraryQuiet = false;
bool s_closesAtExit = false;

// OpenAL Soft reads its log level once, when the first device is opened; at its default level
// each failed probe of a sound card lands on stderr beside the engine's own sentence. A level
// the user set is theirs (and then ALSA speaks too).
void prepareLibrary()
{
    if (s_libraryPrepared)
        return;
    s_libraryPrepared = true;
    s_libraryQuiet = std::getenv("ALSOFT_LOGLEVEL") == nullptr;
    if (s_libraryQuiet)
        setenv("ALSOFT_LOGLEVEL", "0", 0);
}

// Changing the environment is safe only while no other thread may read it, and the device is
// first opened on the sound starter's thread: the level is set as the program loads, before
// main and before any thread.
[[maybe_unused]] const bool s_libraryPreparedAtLoad = (prepareLibrary(), true);

std::vector<void (*)()> s_exitSteps; // guarded by s_mutex

// ALSA, which OpenAL loads to reach the sound card, writes its own lines about a missing card
// through its error handler. While the card is probed that handler drops them; ALSA's default
// comes back after.
void dropAlsaError(const char*, int, const char*, int, const char*, ...)
{
}

class QuietAlsa
{
public:
    QuietAlsa()
    {
        _library = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (_library)
            _setHandler = reinterpret_cast<SetHandler>(dlsym(_library, "snd_lib_error_set_handler"));
        if (_setHandler)
            _setHandler(dropAlsaError);
    }
    ~QuietAlsa()
    {
        if (_setHandler)
            _setHandler(nullptr);
        if (_library)
            dlclose(_library);
    }
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    void* _library = nullptr;
    SetHandler _setHandler = nullptr;
};

ALCdevice* openDevice(bool loopback)
{
    prepareLibrary();
    if (loopback)
        return alcLoopbackOpenDeviceSOFT(nullptr);
    if (!s_libraryQuiet)
        return alcOpenDevice(nullptr);
    QuietAlsa quiet;
    return alcOpenDevice(nullptr);
}

// A process that ends by std::exit (the quit confirmation does) never runs the audio engine's
// shutdown; the device would stay open and the library would say so as it unloads.
void closeAtExit()
{
    // Outside the lock: a step may wait for a thread that takes it.
    std::vector<void (*)()> steps;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        steps = s_exitSteps;
    }
    for (auto step = steps.rbegin(); step != steps.rend(); ++step)
        (*step)();
    std::lock_guard<std::mutex> lock(s_mutex);
    if (!s_device)
        return;
    alcMakeContextCurrent(nullptr);
    for (ALCcontext* context : s_contexts)
        alcDestroyContext(context);
    s_contexts.clear();
    alcCloseDevice(s_device);
    s_device = nullptr;
    s_users = 0;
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
        if (!s_closesAtExit) {
            s_closesAtExit = true;
            std::atexit(closeAtExit);
        }
    }
    ++s_users;
    return s_device;
}

void AudioOutput::addExitStep(void (*step)())
{
    std::lock_guard<std::mutex> lock(s_mutex);
    if (step && std::find(s_exitSteps.begin(), s_exitSteps.end(), step) == s_exitSteps.end())
        s_exitSteps.push_back(step);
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
    // No auxiliary effect sends are used: without them each of the context's voices (the
    // library makes 256 whatever the source count) is smaller, some 0.85 MB in all.
    std::vector<ALCint> attributes{ALC_FREQUENCY, frequency, ALC_MAX_AUXILIARY_SENDS, 0};
    if (loopback) {
        // Float output is exact; the limiter would reshape loud mixes.
        attributes.insert(attributes.end(), {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                             ALC_FLOAT_SOFT, ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE});
    }
    attributes.push_back(0);
    ALCcontext* context = alcCreateContext(device, attributes.data());
    if (context) {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_contexts.push_back(context);
    }
    return context;
}

void AudioOutput::destroyContext(ALCcontext* context)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    // One the exit already destroyed is not the library's any more.
    auto it = std::find(s_contexts.begin(), s_contexts.end(), context);
    if (it == s_contexts.end())
        return;
    s_contexts.erase(it);
    alcDestroyContext(context);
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
