#pragma once

// One place that pulls in OpenAL with the extension prototypes the audio code uses
// (loopback rendering, per-thread contexts, output limiter).
#ifndef AL_ALEXT_PROTOTYPES
#define AL_ALEXT_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
