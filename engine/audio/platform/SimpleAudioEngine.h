#pragma once

#include <string>
#include <vector>

#include "engine/audio/OpenAL.h"

namespace audio {

class AudioManager;
class BufferManager;
class SoundEngine;
class SoundSource;

namespace platform {

// The effects-and-music singleton behind audio::SimpleAudioEngine: effects go to the sound
// engine by file (through the buffer manager), music to the audio manager's channel 0.
class SimpleAudioEngine
{
public:
    // Created on first use under a lock; its creation creates the audio manager (and so opens
    // the sound device) and loads the effects to preload. During a start under way, callers
    // wait for it to finish.
    static SimpleAudioEngine* sharedEngine();
    // Waits for a start under way, then lets everything go; the effects to preload too.
    static void end();

    // Full paths of effects loaded as soon as the engine is created, whatever creates it.
    static void setEffectsToPreload(std::vector<std::string> filePaths);
    // Creates the engine and loads the effects to preload on a thread of its own, unless it is
    // created or being created already. Main thread.
    static void startAsynchronously();
    // Whether the engine is created or a start is under way.
    static bool started();

    void preloadBackgroundMusic(const std::string& filePath);
    // Loops.
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    bool willPlayBackgroundMusic();

    float backgroundMusicVolume();
    void setBackgroundMusicVolume(float volume);
    // The sound engine's master gain.
    float effectsVolume();
    void setEffectsVolume(float volume);

    // The effect id (a source name), kAudioSoundMuted or kAudioNoSource.
    ALuint playEffect(const std::string& filePath, bool loop);
    ALuint playEffect(const std::string& filePath, bool loop, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void pauseEffect(ALuint soundId);
    void resumeEffect(ALuint soundId);
    void pauseAllEffects();
    void resumeAllEffects();
    void stopAllEffects();
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);

    bool mute() const { return _mute; }
    void setMute(bool mute);
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);

    // A source held for the file's sound (autoreleased), or null.
    SoundSource* soundSourceForFile(const std::string& filePath);

    static AudioManager* audioManager();
    static SoundEngine* soundEngine();
    static BufferManager* bufferManager();

private:
    SimpleAudioEngine();
    ~SimpleAudioEngine() = default;

    bool _mute = false;
    bool _enabled = true;
};

} // namespace platform
} // namespace audio
