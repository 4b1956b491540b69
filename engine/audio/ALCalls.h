#pragma once

#include <atomic>

#include "engine/audio/OpenAL.h"

// Every OpenAL call of the audio engine goes through these wrappers, so that tests can see
// which thread calls what on which context. OpenAL keeps one error flag per context: a call
// and the error check after it form a sequence that no other thread's call on that context
// may enter. ErrorCheck marks such a sequence. Without an observer the wrappers only call AL.
namespace audio {
namespace al {

enum class Call
{
    BufferData,
    DeleteBuffers,
    DeleteSources,
    GenBuffers,
    GenSources,
    GetError,
    GetListenerf,
    GetSource3f,
    GetSourcef,
    GetSourcei,
    Listenerf,
    Source3f,
    SourcePause,
    SourcePlay,
    SourceQueueBuffers,
    SourceRewind,
    SourceStop,
    SourceUnqueueBuffers,
    Sourcef,
    Sourcei,
    // An ErrorCheck began or ended on this thread.
    SequenceBegin,
    SequenceEnd,
};

struct CallInfo
{
    Call call;
    ALCcontext* context; // this thread's context, else the process's current one
    ALuint name;         // the source or buffer acted on (one note per name), else 0
    ALenum param;
    ALint value;
};

// Called before each wrapped call, on the calling thread; null removes it. Set it while no
// other thread makes OpenAL calls.
using CallObserver = void (*)(const CallInfo& info);
void setCallObserver(CallObserver observer);

namespace detail {
extern std::atomic<CallObserver> observer;
void notify(Call call, ALuint name = 0, ALenum param = 0, ALint value = 0);
inline void note(Call call, ALuint name = 0, ALenum param = 0, ALint value = 0)
{
    if (observer.load(std::memory_order_relaxed))
        notify(call, name, param, value);
}
} // namespace detail

// Clears the context's error flag on construction; error() reads (and clears) it. Hold one
// around a call and its check, under the lock that serialises the context's users.
class ErrorCheck
{
public:
    ErrorCheck();
    ~ErrorCheck();
    ErrorCheck(const ErrorCheck&) = delete;
    ErrorCheck& operator=(const ErrorCheck&) = delete;
    ALenum error();
};

// Clears the flag without checking anything (after a context switch, say).
inline void DiscardError() { detail::note(Call::GetError); alGetError(); }

inline void BufferData(ALuint buffer, ALenum format, const ALvoid* data, ALsizei size, ALsizei freq)
{
    detail::note(Call::BufferData, buffer);
    alBufferData(buffer, format, data, size, freq);
}
void DeleteBuffers(ALsizei n, const ALuint* buffers);
void DeleteSources(ALsizei n, const ALuint* sources);
inline void GenBuffers(ALsizei n, ALuint* buffers) { detail::note(Call::GenBuffers); alGenBuffers(n, buffers); }
inline void GenSources(ALsizei n, ALuint* sources) { detail::note(Call::GenSources); alGenSources(n, sources); }
inline void GetListenerf(ALenum param, ALfloat* value) { detail::note(Call::GetListenerf, 0, param); alGetListenerf(param, value); }
inline void GetSource3f(ALuint source, ALenum param, ALfloat* x, ALfloat* y, ALfloat* z)
{
    detail::note(Call::GetSource3f, source, param);
    alGetSource3f(source, param, x, y, z);
}
inline void GetSourcef(ALuint source, ALenum param, ALfloat* value)
{
    detail::note(Call::GetSourcef, source, param);
    alGetSourcef(source, param, value);
}
inline void GetSourcei(ALuint source, ALenum param, ALint* value)
{
    detail::note(Call::GetSourcei, source, param);
    alGetSourcei(source, param, value);
}
inline void Listenerf(ALenum param, ALfloat value) { detail::note(Call::Listenerf, 0, param); alListenerf(param, value); }
inline void Source3f(ALuint source, ALenum param, ALfloat x, ALfloat y, ALfloat z)
{
    detail::note(Call::Source3f, source, param);
    alSource3f(source, param, x, y, z);
}
inline void SourcePause(ALuint source) { detail::note(Call::SourcePause, source); alSourcePause(source); }
inline void SourcePlay(ALuint source) { detail::note(Call::SourcePlay, source); alSourcePlay(source); }
inline void SourceQueueBuffers(ALuint source, ALsizei n, const ALuint* buffers)
{
    detail::note(Call::SourceQueueBuffers, source);
    alSourceQueueBuffers(source, n, buffers);
}
inline void SourceRewind(ALuint source) { detail::note(Call::SourceRewind, source); alSourceRewind(source); }
inline void SourceStop(ALuint source) { detail::note(Call::SourceStop, source); alSourceStop(source); }
inline void SourceUnqueueBuffers(ALuint source, ALsizei n, ALuint* buffers)
{
    detail::note(Call::SourceUnqueueBuffers, source);
    alSourceUnqueueBuffers(source, n, buffers);
}
inline void Sourcef(ALuint source, ALenum param, ALfloat value) { detail::note(Call::Sourcef, source, param); alSourcef(source, param, value); }
inline void Sourcei(ALuint source, ALenum param, ALint value)
{
    detail::note(Call::Sourcei, source, param, value);
    alSourcei(source, param, value);
}

} // namespace al
} // namespace audio
