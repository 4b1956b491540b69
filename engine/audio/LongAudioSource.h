#pragma once

#include <string>

#include "engine/audio/AudioInterruptTarget.h"
#include "engine/audio/AudioPlayer.h"

namespace audio {

class LongAudioSource;

class LongAudioSourceDelegate
{
public:
    virtual ~LongAudioSourceDelegate() = default;
    virtual void cdAudioSourceDidFinishPlaying(LongAudioSource* audioSource) {}
    virtual void cdAudioSourceFileDidChange(LongAudioSource* audioSource) {}
};

// A channel for long audio (the background music is channel 0): one file at a time, streamed
// by the platform's music player.
class LongAudioSource : public AudioInterruptTarget, private AudioPlayerDelegate
{
public:
    LongAudioSource() = default;
    ~LongAudioSource() override;

    // The same file again pauses and plays it from the start; another file replaces the
    // player. A file that cannot be opened leaves no player, and the channel then does nothing.
    void load(const std::string& file);

    void play();
    void stop();
    void pause();
    // Plays from the start.
    void rewind();
    // Only after a pause, never after a stop.
    void resume();
    bool isPlaying() const;

    float volume() const { return _volume; }
    void setVolume(float volume);
    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    // Disabling pauses the channel at its start.
    void setEnabled(bool enabled) override;
    int numberOfLoops() const { return _numberOfLoops; }
    void setNumberOfLoops(int loops);
    bool backgroundMusic() const { return _backgroundMusic; }
    void setBackgroundMusic(bool backgroundMusic) { _backgroundMusic = backgroundMusic; }
    bool paused() const { return _paused; }
    bool stopped() const { return _stopped; }
    bool systemPaused() const { return _systemPaused; }
    void setSystemPaused(bool systemPaused) { _systemPaused = systemPaused; }
    int state() const { return _state; }

    LongAudioSourceDelegate* delegate() const { return _delegate; }
    void setDelegate(LongAudioSourceDelegate* delegate) { _delegate = delegate; }

    AudioPlayer* audioSourcePlayer() const { return _audioSourcePlayer; }
    const std::string& audioSourceFilePath() const { return _audioSourceFilePath; }

private:
    void audioPlayerDidFinishPlaying(AudioPlayer* player, bool successfully) override;
    void audioPlayerBeginInterruption(AudioPlayer* player) override;
    void audioPlayerEndInterruption(AudioPlayer* player) override;

    AudioPlayer* _audioSourcePlayer = nullptr;
    std::string _audioSourceFilePath;
    int _numberOfLoops = 0;
    float _volume = 1.0f;
    LongAudioSourceDelegate* _delegate = nullptr; // not retained
    bool _mute = false;
    bool _enabled = true;
    bool _backgroundMusic = false;
    bool _paused = false;
    bool _stopped = false;
    bool _systemPaused = false;
    int _state = 0; // 0 nothing loaded, 1 loaded
};

} // namespace audio
