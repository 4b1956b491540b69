/*
 * Hands out sound-engine ids per file path and loads each file on its first request. Ids from
 * released or failed loads are reused, last freed first, before the counter grows.
 */
#include "engine/audio/BufferManager.h"

#include "engine/audio/SoundEngine.h"

namespace audio {

BufferManager::BufferManager(SoundEngine* soundEngine)
    : _soundEngine(soundEngine)
{
    _loadedBuffers.reserve(64);
}

int BufferManager::bufferForFile(const std::string& filePath, bool create)
{
    auto it = _loadedBuffers.find(filePath);
    if (it != _loadedBuffers.end())
        return it->second;
    if (!create)
        return -1;

    int soundId;
    if (!_freedBuffers.empty()) {
        soundId = _freedBuffers.back();
        _freedBuffers.pop_back();
    } else {
        soundId = _nextBufferId++;
    }
    // On failure the id goes back on the freed list: a fresh id 0 that fails leaves _nextBufferId
    // at 1, and the next load takes 0 again.
    if (_soundEngine->loadBuffer(soundId, filePath)) {
        _loadedBuffers[filePath] = soundId;
        return soundId;
    }
    _freedBuffers.push_back(soundId);
    return -1;
}

void BufferManager::releaseBufferForFile(const std::string& filePath)
{
    // Only looks the file up and never loads it, so an unknown path returns without doing
    // anything.
    int soundId = bufferForFile(filePath, false);
    if (soundId == -1)
        return;
    _soundEngine->unloadBuffer(soundId);
    _loadedBuffers.erase(filePath);
    _freedBuffers.push_back(soundId);
}

} // namespace audio
