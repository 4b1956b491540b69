#pragma once

#include <string>
#include <vector>

namespace audio {

// The game's sound interface. Every operation resolves file names among the game's resources
// and forwards to the platform engine (audio/platform/SimpleAudioEngine.h). Effect ids are
// sound-engine source names; kAudioSoundMuted and kAudioNoSource (SoundEngine.h) come back in
// their place when nothing was played.
class SimpleAudioEngine
{
public:
    // Made on first use. Main thread.
    static SimpleAudioEngine* getInstance();

    virtual ~SimpleAudioEngine();

    // Nothing opens the sound device until sound is first wanted: the first call below (any
    // but these two) or startAsynchronously. Then these effects are loaded, before any of them
    // can be played.
    virtual void setEffectsToPreload(const std::vector<std::string>& filePaths);
    // Opens the device and loads the effects to preload on a thread of its own, so a frame need
    // not wait; a call that comes while it runs waits for it. Nothing when sound is up already.
    virtual void startAsynchronously();

    virtual void preloadBackgroundMusic(const char* filePath);
    virtual void playBackgroundMusic(const char* filePath, bool loop = false);
    virtual void stopBackgroundMusic();
    virtual void pauseBackgroundMusic();
    virtual void resumeBackgroundMusic();
    virtual void rewindBackgroundMusic();
    virtual bool willPlayBackgroundMusic();
    virtual bool isBackgroundMusicPlaying();

    virtual float getBackgroundMusicVolume();
    // Clamped to 0..1; not a number counts as 1.
    virtual void setBackgroundMusicVolume(float volume);
    virtual float getEffectsVolume();
    // Clamped to 0..1; not a number counts as 1.
    virtual void setEffectsVolume(float volume);

    virtual unsigned int playEffect(const char* filePath, bool loop = false, float pitch = 1.0f, float pan = 0.0f,
                                    float gain = 1.0f);
    virtual void pauseEffect(unsigned int soundId);
    virtual void pauseAllEffects();
    virtual void resumeEffect(unsigned int soundId);
    virtual void resumeAllEffects();
    virtual void stopEffect(unsigned int soundId);
    virtual void stopAllEffects();
    virtual void preloadEffect(const char* filePath);
    virtual void unloadEffect(const char* filePath);

protected:
    SimpleAudioEngine() = default;
};

} // namespace audio
