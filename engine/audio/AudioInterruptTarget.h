#pragma once

#include "engine/base/Ref.h"

namespace audio {

// Anything that can be muted (kept silent but running) and disabled (stopped) as a whole:
// the sound engine, its sound sources, the long-audio channels and groups of these.
class AudioInterruptTarget : public engine::Ref
{
public:
    virtual bool mute() const = 0;
    virtual void setMute(bool mute) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace audio
