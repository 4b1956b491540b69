#pragma once

#include "engine/audio/AudioInterruptTarget.h"
#include "engine/audio/OpenAL.h"

namespace audio {

class SoundEngine;
namespace al {
class ErrorCheck;
}

// One source of the sound engine held for as long as this object lives: the engine's round
// robin skips it until it is released. Made by SoundEngine::soundSourceForSound.
class SoundSource : public AudioInterruptTarget
{
public:
    SoundSource(SoundEngine* engine, ALuint sourceId, int sourceIndex, int soundId);
    ~SoundSource() override;

    float pitch();
    void setPitch(float pitch);
    // While muted only the kept gain changes.
    float gain();
    void setGain(float gain);
    float pan();
    void setPan(float pan);
    bool looping();
    void setLooping(bool looping);
    bool isPlaying();

    // Each answers whether OpenAL reported no error.
    bool play();
    bool stop();
    bool pause();
    bool rewind();

    int soundId() const { return _soundId; }
    // Attaches the buffer of another loaded sound.
    void setSoundId(int soundId);
    float durationInSeconds();

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

    ALenum lastError() const { return _lastError; }
    ALuint sourceId() const { return _sourceId; }
    int sourceIndex() const { return _sourceIndex; }

private:
    // Records the OpenAL error of the call just made; answers whether there was none.
    bool recordError(al::ErrorCheck& check);

    ALenum _lastError = AL_NO_ERROR;
    ALuint _sourceId;
    int _sourceIndex;
    SoundEngine* _engine; // retained
    int _soundId;
    float _preMuteGain = 1.0f;
    bool _enabled = true;
    bool _mute = false;
};

} // namespace audio
