/*
 * Lends one engine source to a caller. Each getter or setter takes the engine's OpenAL lock, makes
 * one OpenAL call and keeps that call's error for lastError(). Mute and enabled are tracked here
 * rather than in OpenAL: muting keeps the gain and sets OpenAL's gain to 0, and disabling stops
 * the source and makes play refuse to start. The destructor gives the slot back to the engine's
 * round robin.
 */
#include "engine/audio/SoundSource.h"

#include "engine/audio/ALCalls.h"
#include "engine/audio/PlatformNotificationCenter.h"
#include "engine/audio/SoundEngine.h"

namespace audio {

// Each call and the error check after it hold the engine's OpenAL lock: the error flag is the
// context's, shared with the engine's loader thread. The check clears the flag first, so the
// error read is the call's own.
SoundSource::SoundSource(SoundEngine* engine, ALuint sourceId, int sourceIndex, int soundId)
    : _sourceId(sourceId)
    , _sourceIndex(sourceIndex)
    , _engine(engine)
    , _soundId(soundId)
{
    // Held: a source kept past the engine's owner (by a fader, say) still unlocks its slot.
    _engine->retain();
}

SoundSource::~SoundSource()
{
    // The release comes last, so the engine is still held while its slot is unlocked.
    _engine->lockSource(_sourceIndex, false);
    _engine->release();
}

bool SoundSource::recordError(al::ErrorCheck& check)
{
    _lastError = check.error();
    return _lastError == AL_NO_ERROR;
}

float SoundSource::pitch()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    float value = 1.0f;
    al::GetSourcef(_sourceId, AL_PITCH, &value);
    recordError(check);
    return value;
}

void SoundSource::setPitch(float pitch)
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    al::Sourcef(_sourceId, AL_PITCH, pitch);
    recordError(check);
}

float SoundSource::gain()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    // OpenAL's gain is 0 while muted, so the kept gain is answered, and _lastError keeps its
    // earlier value.
    if (_mute)
        return _preMuteGain;
    float value = 1.0f;
    al::GetSourcef(_sourceId, AL_GAIN, &value);
    recordError(check);
    return value;
}

void SoundSource::setGain(float gain)
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    if (_mute) {
        // For example, setGain(0.5) while muted only stores 0.5, and unmuting later applies it.
        _preMuteGain = gain;
        return;
    }
    al::Sourcef(_sourceId, AL_GAIN, gain);
    recordError(check);
}

float SoundSource::pan()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    al::GetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
    recordError(check);
    // Pan is only the x of the position, because setPan always places the source at (pan, 0, 0); y
    // and z are ignored.
    return x;
}

void SoundSource::setPan(float pan)
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    al::Source3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    recordError(check);
}

bool SoundSource::looping()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    ALint value = AL_FALSE;
    al::GetSourcei(_sourceId, AL_LOOPING, &value);
    recordError(check);
    return value == AL_TRUE;
}

void SoundSource::setLooping(bool looping)
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    al::Sourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    recordError(check);
}

bool SoundSource::isPlaying()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    ALint state = AL_INITIAL;
    al::GetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    recordError(check);
    // A paused, stopped or initial source reads false.
    return state == AL_PLAYING;
}

bool SoundSource::play()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    // A disabled source refuses without an OpenAL call and leaves _lastError unchanged.
    if (!_enabled)
        return false;
    al::SourcePlay(_sourceId);
    if (recordError(check))
        return true;
    // The error is already recorded; with no current context at all, the failure is also posted as
    // a notification.
    if (!alcGetCurrentContext())
        PlatformNotificationCenter::defaultCenter().postNotification(kAudioN_BadAlContext);
    return false;
}

bool SoundSource::stop()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    al::SourceStop(_sourceId);
    return recordError(check);
}

bool SoundSource::pause()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    al::SourcePause(_sourceId);
    return recordError(check);
}

bool SoundSource::rewind()
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    al::SourceRewind(_sourceId);
    return recordError(check);
}

void SoundSource::setSoundId(int soundId)
{
    const auto serialised = _engine->lockOpenAL();
    al::ErrorCheck check;
    // An unloaded id changes nothing and leaves _lastError as it was.
    if (!_engine->validateBufferId(soundId))
        return;
    ALuint bufferId = _engine->attachSound(_sourceIndex, soundId);
    // The engine's record and _soundId change only when OpenAL accepted the attach, so both match
    // what the source holds.
    if (recordError(check)) {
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
    al::ErrorCheck check;
    if (mute == _mute)
        return;
    if (mute) {
        // gain() runs before _mute is set, so it reads OpenAL's real gain rather than the old kept
        // value; the lock is recursive, so taking it again inside gain() is allowed.
        _preMuteGain = gain();
        _mute = true;
        al::Sourcef(_sourceId, AL_GAIN, 0.0f);
    } else {
        _mute = false;
        al::Sourcef(_sourceId, AL_GAIN, _preMuteGain);
    }
    recordError(check);
}

void SoundSource::setEnabled(bool enabled)
{
    // No lock is taken here, because stop() takes it itself.
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    // Enabling again does not restart the sound; it only lets play() work.
    if (!enabled)
        stop();
}

} // namespace audio
