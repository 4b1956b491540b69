/*
 * Forwards mute and enabled flags to a list of retained targets: each setter stores the flag and
 * passes it to every child, a new child first receives the current flags, and removal or
 * destruction releases the reference. Null or absent targets are ignored; a target added twice is
 * retained twice.
 */
#include "engine/audio/AudioInterruptTargetGroup.h"

#include <algorithm>

namespace audio {

AudioInterruptTargetGroup::AudioInterruptTargetGroup()
{
    _children.reserve(32);
}

AudioInterruptTargetGroup::~AudioInterruptTargetGroup()
{
    for (AudioInterruptTarget* t : _children)
        t->release();
}

void AudioInterruptTargetGroup::addAudioInterruptTarget(AudioInterruptTarget* target)
{
    if (!target)
        return;
    target->retain();
    target->setMute(_mute);
    target->setEnabled(_enabled);
    _children.push_back(target);
}

void AudioInterruptTargetGroup::removeAudioInterruptTarget(AudioInterruptTarget* target)
{
    auto it = std::find(_children.begin(), _children.end(), target);
    if (it == _children.end())
        return;
    _children.erase(it);
    target->release();
}

void AudioInterruptTargetGroup::setMute(bool mute)
{
    _mute = mute;
    for (AudioInterruptTarget* t : _children)
        t->setMute(mute);
}

void AudioInterruptTargetGroup::setEnabled(bool enabled)
{
    _enabled = enabled;
    for (AudioInterruptTarget* t : _children)
        t->setEnabled(enabled);
}

} // namespace audio
