#pragma once

#include <vector>

#include "engine/audio/SoundEngine.h"

namespace audio {

// The operation that loads a list of files into the sound engine off the main thread,
// advancing the engine's progress after each and announcing the end.
class AsynchBufferLoader
{
public:
    // The engine waits for its loads before it goes, so it is not retained here.
    AsynchBufferLoader(std::vector<BufferLoadRequest> loadRequests, SoundEngine* soundEngine);

    void main();

private:
    std::vector<BufferLoadRequest> _loadRequests;
    SoundEngine* _soundEngine;
};

} // namespace audio
