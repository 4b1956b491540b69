#pragma once

#include "engine/audio/FloatInterpolator.h"
#include "engine/base/Ref.h"

namespace audio {

class SoundSource;
class SoundEngine;
class LongAudioSource;

// Drives one float property of a target along an interpolation as t goes from 0 to 1
// (fades, pans, pitch bends). The base class drives nothing.
class PropertyModifier : public engine::Ref
{
public:
    // Retains the target.
    PropertyModifier(engine::Ref* target, int interpolationType, float startValue, float endValue);
    ~PropertyModifier() override;

    // Below 1 sets the interpolated value; at 1 or more the end value, then stops the target
    // when asked to.
    void modify(float t);

    float startValue() const { return _startValue; }
    void setStartValue(float value);
    float endValue() const { return _endValue; }
    void setEndValue(float value);
    int interpolationType() const { return _interpolator->interpolationType; }
    void setInterpolationType(int type) { _interpolator->interpolationType = type; }

    bool stopTargetWhenComplete = false;

protected:
    virtual void setTargetProperty(float value) {}
    virtual float getTargetProperty() { return 0.0f; }
    virtual void stopTarget() {}

    engine::Ref* target() const { return _target; }

private:
    FloatInterpolator* _interpolator;
    float _startValue;
    float _endValue;
    engine::Ref* _target;
};

// A sound source's gain; stopping stops the source.
class SoundSourceFader : public PropertyModifier
{
public:
    SoundSourceFader(SoundSource* target, int interpolationType, float startValue, float endValue);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
};

// A sound source's pan; stopping stops the source.
class SoundSourcePanner : public PropertyModifier
{
public:
    SoundSourcePanner(SoundSource* target, int interpolationType, float startValue, float endValue);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
};

// A sound source's pitch; stopping stops the source.
class SoundSourcePitchBender : public PropertyModifier
{
public:
    SoundSourcePitchBender(SoundSource* target, int interpolationType, float startValue, float endValue);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
};

// The sound engine's master gain; stopping stops every sound.
class SoundEngineFader : public PropertyModifier
{
public:
    SoundEngineFader(SoundEngine* target, int interpolationType, float startValue, float endValue);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
};

// A long-audio channel's volume; stopping pauses the channel.
class LongAudioSourceFader : public PropertyModifier
{
public:
    LongAudioSourceFader(LongAudioSource* target, int interpolationType, float startValue, float endValue);

protected:
    void setTargetProperty(float value) override;
    float getTargetProperty() override;
    void stopTarget() override;
};

} // namespace audio
