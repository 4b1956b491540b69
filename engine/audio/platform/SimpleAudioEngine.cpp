/*
 * Keeps one process-wide audio engine behind a mutex-guarded pointer. Music calls go to the audio
 * manager, and effect calls go to the sound engine once the buffer manager has turned each file
 * into a sound id. The constructor fills the three static service pointers, so every instance
 * method relies on sharedEngine having run first. startAsynchronously queues that same creation on
 * a private operation queue, and end waits for the queue before tearing the services down in a
 * fixed order.
 */
#include "engine/audio/platform/SimpleAudioEngine.h"

#include <mutex>
#include <stdexcept>

#include "engine/audio/AudioManager.h"
#include "engine/audio/BufferManager.h"
#include "engine/audio/OperationQueue.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/SoundSource.h"

namespace audio {
namespace platform {

namespace {

// Guards s_sharedEngine, s_effectsToPreload and s_starting. The service pointers below are written
// only while it is held: by the constructor, reached through sharedEngine, and by end.
std::mutex s_classLock;
SimpleAudioEngine* s_sharedEngine = nullptr;
AudioManager* s_audioManager = nullptr;
SoundEngine* s_soundEngine = nullptr;
BufferManager* s_bufferManager = nullptr;
std::vector<std::string> s_effectsToPreload;
// Set by startAsynchronously and cleared only by end, so started() keeps reporting true after the
// queued creation finishes.
bool s_starting = false;

OperationQueue& starter()
{
    // A function-local static built on first use; under C++11 rules its construction is
    // thread-safe.
    static OperationQueue queue;
    return queue;
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::sharedEngine()
{
    // The effects load under the lock too: no caller gets the engine before they are in.
    std::lock_guard<std::mutex> lock(s_classLock);
    if (!s_sharedEngine) {
        s_sharedEngine = new SimpleAudioEngine();
        for (const std::string& effect : s_effectsToPreload)
            s_sharedEngine->preloadEffect(effect);
    }
    return s_sharedEngine;
}

void SimpleAudioEngine::setEffectsToPreload(std::vector<std::string> filePaths)
{
    std::lock_guard<std::mutex> lock(s_classLock);
    s_effectsToPreload = std::move(filePaths);
}

void SimpleAudioEngine::startAsynchronously()
{
    {
        std::lock_guard<std::mutex> lock(s_classLock);
        if (s_sharedEngine || s_starting)
            return;
        s_starting = true;
    }
    // The lock is released before queuing because the queued call to sharedEngine takes
    // s_classLock itself.
    starter().addOperation([] { sharedEngine(); });
}

bool SimpleAudioEngine::started()
{
    std::lock_guard<std::mutex> lock(s_classLock);
    return s_sharedEngine || s_starting;
}

void SimpleAudioEngine::end()
{
    // Waits before taking the lock: a queued creation still to run needs s_classLock, so waiting
    // while holding it would never finish.
    starter().waitUntilAllOperationsAreFinished();
    std::lock_guard<std::mutex> lock(s_classLock);
    s_starting = false;
    s_effectsToPreload.clear();
    s_audioManager = nullptr;
    AudioManager::end();
    delete s_bufferManager;
    s_bufferManager = nullptr;
    // The sound engine is only forgotten, not deleted here; it was obtained from the audio
    // manager, which AudioManager::end has already been told to end.
    s_soundEngine = nullptr;
    delete s_sharedEngine;
    s_sharedEngine = nullptr;
}

SimpleAudioEngine::SimpleAudioEngine()
{
    // sharedEngine constructs only while the pointer is null, so this throw stops any other path
    // that reaches the private constructor.
    if (s_sharedEngine)
        throw std::logic_error("Attempted to allocate a second instance of a singleton.");
    s_audioManager = AudioManager::sharedManager();
    s_soundEngine = s_audioManager->soundEngine();
    // The buffer manager is the one service this class allocates itself; end deletes it.
    s_bufferManager = new BufferManager(s_soundEngine);
}

AudioManager* SimpleAudioEngine::audioManager() { return s_audioManager; }
SoundEngine* SimpleAudioEngine::soundEngine() { return s_soundEngine; }
BufferManager* SimpleAudioEngine::bufferManager() { return s_bufferManager; }

void SimpleAudioEngine::preloadBackgroundMusic(const std::string& filePath)
{
    s_audioManager->preloadBackgroundMusic(filePath);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath)
{
    s_audioManager->playBackgroundMusic(filePath, true);
}

void SimpleAudioEngine::playBackgroundMusic(const std::string& filePath, bool loop)
{
    s_audioManager->playBackgroundMusic(filePath, loop);
}

void SimpleAudioEngine::stopBackgroundMusic() { s_audioManager->stopBackgroundMusic(); }
void SimpleAudioEngine::pauseBackgroundMusic() { s_audioManager->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { s_audioManager->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { s_audioManager->rewindBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return s_audioManager->isBackgroundMusicPlaying(); }
bool SimpleAudioEngine::willPlayBackgroundMusic() { return s_audioManager->willPlayBackgroundMusic(); }

float SimpleAudioEngine::backgroundMusicVolume()
{
    return s_audioManager->backgroundMusic()->volume();
}

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    s_audioManager->backgroundMusic()->setVolume(volume);
}

float SimpleAudioEngine::effectsVolume()
{
    return s_soundEngine->masterGain();
}

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    s_soundEngine->setMasterGain(volume);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop)
{
    // Neutral defaults: pitch 1, pan 0, gain 1.
    return playEffect(filePath, loop, 1.0f, 0.0f, 1.0f);
}

ALuint SimpleAudioEngine::playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain)
{
    // Loads and caches the file on demand. A result of -1 means no buffer, and the call then
    // returns kAudioSoundMuted without touching the sound engine.
    int soundId = s_bufferManager->bufferForFile(filePath, true);
    if (soundId == -1)
        return kAudioSoundMuted;
    return s_soundEngine->playSound(soundId, 0, pitch, pan, gain, loop);
}

void SimpleAudioEngine::stopEffect(ALuint soundId) { s_soundEngine->stopSound(soundId); }
void SimpleAudioEngine::pauseEffect(ALuint soundId) { s_soundEngine->pauseSound(soundId); }
void SimpleAudioEngine::resumeEffect(ALuint soundId) { s_soundEngine->resumeSound(soundId); }
void SimpleAudioEngine::pauseAllEffects() { s_soundEngine->pauseAllSounds(); }
void SimpleAudioEngine::resumeAllEffects() { s_soundEngine->resumeAllSounds(); }
void SimpleAudioEngine::stopAllEffects() { s_soundEngine->stopAllSounds(); }

void SimpleAudioEngine::preloadEffect(const std::string& filePath)
{
    s_bufferManager->bufferForFile(filePath, true);
}

void SimpleAudioEngine::unloadEffect(const std::string& filePath)
{
    s_bufferManager->releaseBufferForFile(filePath);
}

void SimpleAudioEngine::setMute(bool mute)
{
    // Unchanged values return early, so the audio manager hears only real changes.
    if (mute == _mute)
        return;
    _mute = mute;
    s_audioManager->setMute(mute);
}

void SimpleAudioEngine::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    s_audioManager->setEnabled(enabled);
}

SoundSource* SimpleAudioEngine::soundSourceForFile(const std::string& filePath)
{
    // Same lookup as playEffect; a file that yields no buffer gives null instead of a source.
    int soundId = s_bufferManager->bufferForFile(filePath, true);
    if (soundId == -1)
        return nullptr;
    return s_soundEngine->soundSourceForSound(soundId, 0);
}

} // namespace platform
} // namespace audio
