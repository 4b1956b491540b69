#pragma once

#include <string>
#include <vector>

#include "engine/audio/AudioSession.h"
#include "engine/audio/LongAudioSource.h"
#include "engine/audio/SoundEngine.h"

namespace audio {

extern const char* const kAudioN_AudioManagerInitialised;

enum AudioManagerMode
{
    kAudioManagerModeAmbient = 0,     // effects only, mixed with other audio
    kAudioManagerModeSoloAmbient = 1, // effects and music
    kAudioManagerModeAuto = 2,        // music only when no other audio plays at that moment
    kAudioManagerModePlayback = 3,
    kAudioManagerModePlayAndRecord = 4,
};

enum AudioManagerState
{
    kAudioManagerStateUninitialised = 0,
    kAudioManagerStateInitialising = 1, // being created off the main thread
    kAudioManagerStateInitialised = 2,
};

enum AudioManagerResignBehavior
{
    kAudioManagerResignDoNothing = 0,
    kAudioManagerResignStopAndResume = 1, // stop what plays, play it again on return
    kAudioManagerResignStop = 2,
};

enum AudioManagerChannel
{
    kAudioManagerChannelBackgroundMusic = 0,
    kAudioManagerChannelSecond = 1,
    kAudioManagerChannelCount = 2,
};

// Called on the listener when the background music has played to its end.
using MusicCompletionSelector = void (engine::Ref::*)();

// The audio subsystem's root: picks the audio-session category from its mode, owns the sound
// engine and the two long-audio channels (channel 0 is the background music), and reacts to
// the application leaving and re-entering the foreground and to session interruptions.
class AudioManager : public LongAudioSourceDelegate, public AudioSessionDelegate
{
public:
    // Creates the instance on first use, in the configured mode (2 unless configured).
    static AudioManager* sharedManager();
    static int sharedManagerState();
    // Creates the instance on a thread of its own; only when nothing was created yet.
    static void initAsynchronously(int mode);
    // The mode of the next creation.
    static void configure(int mode);
    static void end();

    void setMode(int mode);
    int mode() const { return _mode; }
    bool isOtherAudioPlaying();
    bool isDeviceMuted();
    bool audioSessionSetCategory(const std::string& category);
    bool audioSessionSetActive(bool active);
    const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    bool audioSessionActive() const { return _audioSessionActive; }

    LongAudioSource* audioSourceForChannel(int channel);
    LongAudioSource* audioSourceLoad(const std::string& file, int channel);

    bool mute() const { return _mute; }
    void setMute(bool mute);
    bool enabled() const { return _enabled; }
    void setEnabled(bool enabled);

    void preloadBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    bool isBackgroundMusicPlaying();
    void setBackgroundMusicCompletionListener(engine::Ref* listener, MusicCompletionSelector selector);

    // With autoHandle, follows the application's lifecycle notices from then on.
    void setResignBehavior(int resignBehavior, bool autoHandle);
    int resignBehavior() const { return _resignBehavior; }
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    void audioSessionInterrupted();
    void audioSessionResumed();
    void badAlContextHandler();
    bool interrupted() const { return _interrupted; }
    bool resigned() const { return _resigned; }

    SoundEngine* soundEngine() const { return _soundEngine; }
    bool willPlayBackgroundMusic() const { return _willPlayBackgroundMusic; }
    LongAudioSource* backgroundMusic() const { return _backgroundMusic; }

    // Session delegate.
    void beginInterruption() override;
    void endInterruption() override;
    // Channel 0's delegate.
    void cdAudioSourceDidFinishPlaying(LongAudioSource* audioSource) override;

private:
    explicit AudioManager(int mode);
    ~AudioManager() override;

    SoundEngine* _soundEngine = nullptr;
    LongAudioSource* _backgroundMusic = nullptr;
    std::vector<LongAudioSource*> _audioSourceChannels;
    std::string _audioSessionCategory;
    int _mode = kAudioManagerModeAuto;
    MusicCompletionSelector _backgroundMusicCompletionSelector = nullptr;
    engine::Ref* _backgroundMusicCompletionListener = nullptr;
    bool _willPlayBackgroundMusic = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool _enabled = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kAudioManagerResignDoNothing;
    int _badContextObserver = 0;
    std::vector<int> _appEventObservers;
};

} // namespace audio
