/*
 * Loads each requested file into the sound engine in order, raising the engine's progress by an
 * equal share after each, then posts the load-complete notification.
 */
#include "engine/audio/AsynchBufferLoader.h"

#include "engine/audio/PlatformNotificationCenter.h"

namespace audio {

AsynchBufferLoader::AsynchBufferLoader(std::vector<BufferLoadRequest> loadRequests, SoundEngine* soundEngine)
    : _loadRequests(std::move(loadRequests))
    , _soundEngine(soundEngine)
{
}

void AsynchBufferLoader::main()
{
    _soundEngine->setAsynchLoadProgress(0.0f);
    const float step = _loadRequests.empty() ? 0.0f : 1.0f / static_cast<float>(_loadRequests.size());
    for (const BufferLoadRequest& request : _loadRequests) {
        _soundEngine->loadBufferFromResolvedPath(request.soundId, request.filePath);
        _soundEngine->setAsynchLoadProgress(_soundEngine->asynchLoadProgress() + step);
    }
    // Set to exactly one so rounding in the summed shares, or an empty list, still ends complete.
    _soundEngine->setAsynchLoadProgress(1.0f);
    PlatformNotificationCenter::defaultCenter().postNotification(kAudioN_AsynchLoadComplete);
}

} // namespace audio
