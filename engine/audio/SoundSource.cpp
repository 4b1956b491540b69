#include "engine/audio/SoundSource.h"

#include "engine/audio/PlatformNotificationCenter.h"
#include "engine/audio/SoundEngine.h"

namespace audio {

// Each call and the error check after it hold the engine's OpenAL lock: the error flag is the
// context's, shared with the engine's loader thread.
SoundSource::SoundSource(SoundEngine* engine, ALuint sourceId, int sourceIndex, int soundId)
    : _sourceId(sourceId)
    , _sourceIndex(sourceIndex)
    , _engine(engine)
    , _soundId(soundId)
{
    // Held: a source kept past the engine's owner (by a fader, say) still unlocks its slot.
    _engine->retain();
    alGetError();
}

SoundSource::~SoundSource()
{
    _engine->lockSource(_sourceIndex, false);
    _engine->release();
}

bool SoundSource::recordError()
{
    _lastError = alGetError();
    return _lastError == AL_NO_ERROR;
}

float SoundSource::pitch()
{
    const auto serialised = _engine->lockOpenAL();
    float value = 1.0f;
    alGetSourcef(_sourceId, AL_PITCH, &value);
    recordError();
    return value;
}

void SoundSource::setPitch(float pitch)
{
    const auto serialised = _engine->lockOpenAL();
    alSourcef(_sourceId, AL_PITCH, pitch);
    recordError();
}

float SoundSource::gain()
{
    const auto serialised = _engine->lockOpenAL();
    if (_mute)
        return _preMuteGain;
    float value = 1.0f;
    alGetSourcef(_sourceId, AL_GAIN, &value);
    recordError();
    return value;
}

void SoundSource::setGain(float gain)
{
    const auto serialised = _engine->lockOpenAL();
    if (_mute) {
        _preMuteGain = gain;
        return;
    }
    alSourcef(_sourceId, AL_GAIN, gain);
    recordError();
}

float SoundSource::pan()
{
    const auto serialised = _engine->lockOpenAL();
    float x = 0.0f, y = 0.0f, z = 0.0f;
    alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
    recordError();
    return x;
}

void SoundSource::setPan(float pan)
{
    const auto serialised = _engine->lockOpenAL();
    alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    recordError();
}

bool SoundSource::looping()
{
    const auto serialised = _engine->lockOpenAL();
    ALint value = AL_FALSE;
    alGetSourcei(_sourceId, AL_LOOPING, &value);
    recordError();
    return value == AL_TRUE;
}

void SoundSource::setLooping(bool looping)
{
    const auto serialised = _engine->lockOpenAL();
    alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    recordError();
}

bool SoundSource::isPlaying()
{
    const auto serialised = _engine->lockOpenAL();
    ALint state = AL_INITIAL;
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    recordError();
    return state == AL_PLAYING;
}

bool SoundSource::play()
{
    const auto serialised = _engine->lockOpenAL();
    if (!_enabled)
        return false;
    alGetError();
    alSourcePlay(_sourceId);
    if (recordError())
        return true;
    if (!alcGetCurrentContext())
        PlatformNotificationCenter::defaultCenter().postNotification(kAudioN_BadAlContext);
    return false;
}

bool SoundSource::stop()
{
    const auto serialised = _engine->lockOpenAL();
    alSourceStop(_sourceId);
    return recordError();
}

bool SoundSource::pause()
{
    const auto serialised = _engine->lockOpenAL();
    alSourcePause(_sourceId);
    return recordError();
}

bool SoundSource::rewind()
{
    const auto serialised = _engine->lockOpenAL();
    alSourceRewind(_sourceId);
    return recordError();
}

void SoundSource::setSoundId(int soundId)
{
    const auto serialised = _engine->lockOpenAL();
    if (!_engine->validateBufferId(soundId))
        return;
    alGetError();
    ALuint bufferId = _engine->attachSound(_sourceIndex, soundId);
    if (recordError()) {
        _engine->recordAttached(_sourceIndex, bufferId);
        _soundId = soundId;
    }
}

float SoundSource::durationInSeconds()
{
    return _engine->bufferDurationInSeconds(_soundId);
}

void SoundSource::setMute(bool mute)
{
    const auto serialised = _engine->lockOpenAL();
    if (mute == _mute)
        return;
    if (mute) {
        _preMuteGain = gain();
        _mute = true;
        alSourcef(_sourceId, AL_GAIN, 0.0f);
    } else {
        _mute = false;
        alSourcef(_sourceId, AL_GAIN, _preMuteGain);
    }
    recordError();
}

void SoundSource::setEnabled(bool enabled)
{
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    if (!enabled)
        stop();
}

} // namespace audio
