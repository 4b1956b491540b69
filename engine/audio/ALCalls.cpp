/*
 * Implements the OpenAL call observer: notify reports a call with the thread's context, else the
 * current one, to the atomically stored observer, and ErrorCheck brackets a sequence with begin
 * and end notes, clearing the error flag first.
 */
#include "engine/audio/ALCalls.h"

namespace audio {
namespace al {

namespace detail {

std::atomic<CallObserver> observer{nullptr};

void notify(Call call, ALuint name, ALenum param, ALint value)
{
    ALCcontext* context = alcGetThreadContext();
    if (!context)
        context = alcGetCurrentContext();
    if (CallObserver current = observer.load())
        current(CallInfo{call, context, name, param, value});
}

} // namespace detail

void setCallObserver(CallObserver observer)
{
    detail::observer.store(observer);
}

ErrorCheck::ErrorCheck()
{
    detail::note(Call::SequenceBegin);
    detail::note(Call::GetError);
    // Cleared here so an error left by an earlier call is not read as this sequence's.
    alGetError();
}

ErrorCheck::~ErrorCheck()
{
    detail::note(Call::SequenceEnd);
}

ALenum ErrorCheck::error()
{
    detail::note(Call::GetError);
    return alGetError();
}

void DeleteBuffers(ALsizei n, const ALuint* buffers)
{
    // One note per name before the single AL delete.
    for (ALsizei i = 0; i < n && detail::observer.load(std::memory_order_relaxed); ++i)
        detail::notify(Call::DeleteBuffers, buffers[i]);
    alDeleteBuffers(n, buffers);
}

void DeleteSources(ALsizei n, const ALuint* sources)
{
    for (ALsizei i = 0; i < n && detail::observer.load(std::memory_order_relaxed); ++i)
        detail::notify(Call::DeleteSources, sources[i]);
    alDeleteSources(n, sources);
}

} // namespace al
} // namespace audio
