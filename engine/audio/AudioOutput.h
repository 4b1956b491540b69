#pragma once

#include <vector>

#include "engine/audio/OpenAL.h"

namespace audio {

// The one OpenAL output device of the process, shared by the sound engine's context and the
// music players' contexts, so it closes only after the last of them is gone. It is the
// default device (the sound card), or a loopback device that renders into memory when asked
// for before the first open (tests and offline capture).
class AudioOutput
{
public:
    // Loopback output renders interleaved float stereo at the mixer rate.
    static void setLoopback(bool loopback);
    static bool isLoopback();

    // Opens the device on the first call and counts the users; null when there is no usable
    // device (said once in the log: the game then runs silent). The sound library's own
    // reports while it looks for a sound card stay quiet; a process that exits with the device
    // still open (std::exit from a callback) closes it, and its contexts, first.
    static ALCdevice* acquireDevice();
    static void releaseDevice(ALCdevice* device);
    // A step the exit's close runs first, newest first, before any context goes (a thread that
    // mixes through a context is stopped by one). Each step is added once.
    static void addExitStep(void (*step)());
    // The open device, or null.
    static ALCdevice* currentDevice();

    // A context on the device: mixing at `frequency` Hz, and in the loopback's format. Contexts
    // made here are destroyed with destroyContext.
    static ALCcontext* createContext(ALCdevice* device, int frequency);
    static void destroyContext(ALCcontext* context);

    // Renders `frames` frames (two floats each) from the loopback device. False (and silence
    // written) when the output is not a loopback device.
    static bool render(float* out, int frames);

    // The rate of the last context made on the device (44100 before any).
    static int frequency();
};

} // namespace audio
