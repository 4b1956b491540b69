#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace audio {

class SoundEngine;

// Maps effect files to sound-engine buffer ids. Ids of released buffers and of failed loads
// are handed out again, the most recent first, before any new id.
class BufferManager
{
public:
    explicit BufferManager(SoundEngine* soundEngine);

    // The file's id; without create, -1 when it is not loaded. With create, loads it into a
    // reused or new id, answering -1 (and freeing the id) when the load fails.
    int bufferForFile(const std::string& filePath, bool create);
    void releaseBufferForFile(const std::string& filePath);

    int nextBufferId() const { return _nextBufferId; }
    const std::vector<int>& freedBuffers() const { return _freedBuffers; }
    size_t loadedCount() const { return _loadedBuffers.size(); }

private:
    std::unordered_map<std::string, int> _loadedBuffers;
    std::vector<int> _freedBuffers;
    SoundEngine* _soundEngine; // not retained
    int _nextBufferId = 0;
};

} // namespace audio
