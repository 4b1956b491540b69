/*
 * Implements the game's sound interface as a thin layer over the platform engine. Each call
 * resolves file names to full resource paths or clamps a volume, then forwards to the platform
 * engine's shared instance. The only state kept here is the singleton pointer. Preloading, playing
 * and unloading all resolve names through the same helper, so one relative name always reaches the
 * same loaded sound.
 */
#include "engine/audio/SimpleAudioEngine.h"

#include <cmath>
#include <string>

#include "engine/audio/platform/SimpleAudioEngine.h"
#include "engine/base/FileUtils.h"

namespace audio {

namespace {

// Set by getInstance and cleared by the destructor of that same object.
SimpleAudioEngine* s_instance = nullptr;

platform::SimpleAudioEngine* engineSide()
{
    // Fetched on every call, not cached here.
    return platform::SimpleAudioEngine::sharedEngine();
}

std::string fullPath(const char* filePath)
{
    // A null name becomes empty. Without a FileUtils instance, the name is returned as given.
    std::string name = filePath ? filePath : "";
    engine::FileUtils* files = engine::FileUtils::getInstance();
    return files ? files->fullPathForFilename(name) : name;
}

float clampVolume(float volume)
{
    // NaN fails every comparison, so it is tested first. Examples: 1.5 and NaN give 1, -0.2 gives
    // 0, and 0.4 stays 0.4.
    if (std::isnan(volume) || volume >= 1.0f)
        return 1.0f;
    if (volume < 0.0f)
        return 0.0f;
    return volume;
}

} // namespace

SimpleAudioEngine* SimpleAudioEngine::getInstance()
{
    // No lock: the header restricts this to the main thread.
    if (!s_instance)
        s_instance = new SimpleAudioEngine();
    return s_instance;
}

SimpleAudioEngine::~SimpleAudioEngine()
{
    // Cleared so the next getInstance builds a new object rather than answering a destroyed one.
    if (s_instance == this)
        s_instance = nullptr;
}

void SimpleAudioEngine::setEffectsToPreload(const std::vector<std::string>& filePaths)
{
    // Resolved here, as a play resolves them (the same name finds the loaded sound), because
    // the file lookup is the main thread's and the start may run on another. A name that is
    // not found stays relative: it is left out, as loading it would only fail.
    engine::FileUtils* files = engine::FileUtils::getInstance();
    // Only names that resolve to an absolute path are kept, in their given order.
    std::vector<std::string> paths;
    paths.reserve(filePaths.size());
    for (const std::string& name : filePaths) {
        std::string path = fullPath(name.c_str());
        if (files && files->isAbsolutePath(path))
            paths.push_back(std::move(path));
    }
    // Static: hands the list over without opening the device.
    platform::SimpleAudioEngine::setEffectsToPreload(std::move(paths));
}

void SimpleAudioEngine::startAsynchronously()
{
    platform::SimpleAudioEngine::startAsynchronously();
}

void SimpleAudioEngine::preloadBackgroundMusic(const char* filePath)
{
    // Resolved like effects, so preloading and playing one name reach the same file.
    engineSide()->preloadBackgroundMusic(fullPath(filePath));
}

void SimpleAudioEngine::playBackgroundMusic(const char* filePath, bool loop)
{
    engineSide()->playBackgroundMusic(fullPath(filePath), loop);
}

void SimpleAudioEngine::stopBackgroundMusic() { engineSide()->stopBackgroundMusic(); }
void SimpleAudioEngine::pauseBackgroundMusic() { engineSide()->pauseBackgroundMusic(); }
void SimpleAudioEngine::resumeBackgroundMusic() { engineSide()->resumeBackgroundMusic(); }
void SimpleAudioEngine::rewindBackgroundMusic() { engineSide()->rewindBackgroundMusic(); }
bool SimpleAudioEngine::willPlayBackgroundMusic() { return engineSide()->willPlayBackgroundMusic(); }
bool SimpleAudioEngine::isBackgroundMusicPlaying() { return engineSide()->isBackgroundMusicPlaying(); }

float SimpleAudioEngine::getBackgroundMusicVolume() { return engineSide()->backgroundMusicVolume(); }

void SimpleAudioEngine::setBackgroundMusicVolume(float volume)
{
    // Clamped here, so the platform side only ever sees 0..1.
    engineSide()->setBackgroundMusicVolume(clampVolume(volume));
}

float SimpleAudioEngine::getEffectsVolume() { return engineSide()->effectsVolume(); }

void SimpleAudioEngine::setEffectsVolume(float volume)
{
    // Same clamp as the music volume: 2.0 becomes 1, and NaN becomes 1.
    engineSide()->setEffectsVolume(clampVolume(volume));
}

unsigned int SimpleAudioEngine::playEffect(const char* filePath, bool loop, float pitch, float pan, float gain)
{
    // The platform's answer is returned unchanged: a source name, or kAudioSoundMuted or
    // kAudioNoSource.
    return engineSide()->playEffect(fullPath(filePath), loop, pitch, pan, gain);
}

// Ids pass through unchanged. An id the engine does not know is for the platform side to ignore.
void SimpleAudioEngine::pauseEffect(unsigned int soundId) { engineSide()->pauseEffect(soundId); }
void SimpleAudioEngine::pauseAllEffects() { engineSide()->pauseAllEffects(); }
void SimpleAudioEngine::resumeEffect(unsigned int soundId) { engineSide()->resumeEffect(soundId); }
void SimpleAudioEngine::resumeAllEffects() { engineSide()->resumeAllEffects(); }
void SimpleAudioEngine::stopEffect(unsigned int soundId) { engineSide()->stopEffect(soundId); }
void SimpleAudioEngine::stopAllEffects() { engineSide()->stopAllEffects(); }

void SimpleAudioEngine::preloadEffect(const char* filePath)
{
    engineSide()->preloadEffect(fullPath(filePath));
}

void SimpleAudioEngine::unloadEffect(const char* filePath)
{
    // Resolved exactly as preloadEffect resolves, so the same relative name unloads the sound it
    // loaded.
    engineSide()->unloadEffect(fullPath(filePath));
}

} // namespace audio
