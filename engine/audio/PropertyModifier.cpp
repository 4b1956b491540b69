/*
 * Implements the modifier base, which owns a FloatInterpolator and retains its target for its
 * whole life, and five subclasses that each cast the target back to the type their constructor
 * took. modify decides the value, and a subclass applies it as gain, pan, pitch, master gain or
 * volume, and decides what stopping the target means.
 */
#include "engine/audio/PropertyModifier.h"

#include <cmath>

#include "engine/audio/LongAudioSource.h"
#include "engine/audio/SoundEngine.h"
#include "engine/audio/SoundSource.h"

namespace audio {

// The interpolator is created here and released in the destructor. A null target is accepted and
// is then neither retained nor released.
PropertyModifier::PropertyModifier(engine::Ref* target, int interpolationType, float startValue, float endValue)
    : _interpolator(new FloatInterpolator(interpolationType, startValue, endValue))
    , _startValue(startValue)
    , _endValue(endValue)
    , _target(target)
{
    if (_target)
        _target->retain();
}

PropertyModifier::~PropertyModifier()
{
    _interpolator->release();
    if (_target)
        _target->release();
}

void PropertyModifier::setStartValue(float value)
{
    // The interpolator keeps its own start and end, so each setter updates both copies. modify
    // reads the interpolator below 1 and _endValue at completion.
    _startValue = value;
    _interpolator->start = value;
}

void PropertyModifier::setEndValue(float value)
{
    _endValue = value;
    _interpolator->end = value;
}

void PropertyModifier::modify(float t)
{
    // Example: a fade from 1 to 0 at t 0.5 sets whatever the interpolator answers for 0.5. At t
    // 1.2 it sets exactly 0, then stops the target if stopTargetWhenComplete is set.
    if (t < 1.0f) {
        setTargetProperty(_interpolator->interpolate(t));
        return;
    }
    // Here too when t is not a number: the end value.
    setTargetProperty(_endValue);
    // Runs on every call with t at 1 or above, not only the first, so repeated completion calls
    // stop the target again.
    if (stopTargetWhenComplete)
        stopTarget();
}

SoundSourceFader::SoundSourceFader(SoundSource* target, int interpolationType, float startValue, float endValue)
    : PropertyModifier(target, interpolationType, startValue, endValue)
{
}
// The cast relies on the constructor having taken a SoundSource. The panner and pitch bender rely
// on the same.
void SoundSourceFader::setTargetProperty(float value) { static_cast<SoundSource*>(target())->setGain(value); }
float SoundSourceFader::getTargetProperty() { return static_cast<SoundSource*>(target())->gain(); }
void SoundSourceFader::stopTarget() { static_cast<SoundSource*>(target())->stop(); }

SoundSourcePanner::SoundSourcePanner(SoundSource* target, int interpolationType, float startValue, float endValue)
    : PropertyModifier(target, interpolationType, startValue, endValue)
{
}
void SoundSourcePanner::setTargetProperty(float value) { static_cast<SoundSource*>(target())->setPan(value); }
float SoundSourcePanner::getTargetProperty() { return static_cast<SoundSource*>(target())->pan(); }
void SoundSourcePanner::stopTarget() { static_cast<SoundSource*>(target())->stop(); }

SoundSourcePitchBender::SoundSourcePitchBender(SoundSource* target, int interpolationType, float startValue,
                                               float endValue)
    : PropertyModifier(target, interpolationType, startValue, endValue)
{
}
void SoundSourcePitchBender::setTargetProperty(float value) { static_cast<SoundSource*>(target())->setPitch(value); }
float SoundSourcePitchBender::getTargetProperty() { return static_cast<SoundSource*>(target())->pitch(); }
void SoundSourcePitchBender::stopTarget() { static_cast<SoundSource*>(target())->stop(); }

SoundEngineFader::SoundEngineFader(SoundEngine* target, int interpolationType, float startValue, float endValue)
    : PropertyModifier(target, interpolationType, startValue, endValue)
{
}
// Drives the engine's master gain, which setMasterGain stores, rather than applies, while the
// engine is muted.
void SoundEngineFader::setTargetProperty(float value) { static_cast<SoundEngine*>(target())->setMasterGain(value); }
float SoundEngineFader::getTargetProperty() { return static_cast<SoundEngine*>(target())->masterGain(); }
void SoundEngineFader::stopTarget() { static_cast<SoundEngine*>(target())->stopAllSounds(); }

LongAudioSourceFader::LongAudioSourceFader(LongAudioSource* target, int interpolationType, float startValue,
                                           float endValue)
    : PropertyModifier(target, interpolationType, startValue, endValue)
{
}
void LongAudioSourceFader::setTargetProperty(float value) { static_cast<LongAudioSource*>(target())->setVolume(value); }
float LongAudioSourceFader::getTargetProperty() { return static_cast<LongAudioSource*>(target())->volume(); }
// The long-audio channel is paused rather than stopped, so resume can continue it later.
void LongAudioSourceFader::stopTarget() { static_cast<LongAudioSource*>(target())->pause(); }

} // namespace audio
