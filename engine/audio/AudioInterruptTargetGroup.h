#pragma once

#include <vector>

#include "engine/audio/AudioInterruptTarget.h"

namespace audio {

// Mutes or enables many targets at once; a target added later takes the group's state.
class AudioInterruptTargetGroup : public AudioInterruptTarget
{
public:
    AudioInterruptTargetGroup();
    ~AudioInterruptTargetGroup() override;

    // Retains the target and gives it the group's mute and enabled flags.
    void addAudioInterruptTarget(AudioInterruptTarget* target);
    void removeAudioInterruptTarget(AudioInterruptTarget* target);
    const std::vector<AudioInterruptTarget*>& targets() const { return _children; }

    bool mute() const override { return _mute; }
    void setMute(bool mute) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabled) override;

private:
    std::vector<AudioInterruptTarget*> _children;
    bool _mute = false;
    bool _enabled = true;
};

} // namespace audio
