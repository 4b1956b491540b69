/*
 * Defines the named colour constants for the three colour structs and the float-to-byte
 * conversion. The conversion runs every channel through one clamping helper.
 */
#include "engine/base/Types.h"

#include <cmath>

namespace engine {

namespace {

unsigned char channelByte(float v)
{
    const float scaled = v * 255.0f;
    if (!(scaled > 0.0f)) // also NaN
        return 0;
    // Clamped before the cast, because converting a float above 255 to unsigned char is undefined
    // behaviour.
    if (scaled >= 255.0f)
        return 255;
    return static_cast<unsigned char>(scaled);
}

} // namespace

Color4B::Color4B(const Color4F& color)
    : r(channelByte(color.r))
    , g(channelByte(color.g))
    , b(channelByte(color.b))
    , a(channelByte(color.a))
{
}

const Color3B Color3B::WHITE(255, 255, 255);
const Color3B Color3B::YELLOW(255, 255, 0);
const Color3B Color3B::GREEN(0, 255, 0);
const Color3B Color3B::BLUE(0, 0, 255);
const Color3B Color3B::RED(255, 0, 0);
const Color3B Color3B::MAGENTA(255, 0, 255);
const Color3B Color3B::BLACK(0, 0, 0);
// The 127 here equals what channelByte makes of Color4F::ORANGE's 0.5, so converting that constant
// yields this one.
const Color3B Color3B::ORANGE(255, 127, 0);
const Color3B Color3B::GRAY(166, 166, 166);

const Color4B Color4B::WHITE(255, 255, 255, 255);
const Color4B Color4B::YELLOW(255, 255, 0, 255);
const Color4B Color4B::GREEN(0, 255, 0, 255);
const Color4B Color4B::BLUE(0, 0, 255, 255);
const Color4B Color4B::RED(255, 0, 0, 255);
const Color4B Color4B::MAGENTA(255, 0, 255, 255);
const Color4B Color4B::BLACK(0, 0, 0, 255);
const Color4B Color4B::ORANGE(255, 127, 0, 255);
const Color4B Color4B::GRAY(166, 166, 166, 255);

const Color4F Color4F::WHITE(1.0f, 1.0f, 1.0f, 1.0f);
const Color4F Color4F::YELLOW(1.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::GREEN(0.0f, 1.0f, 0.0f, 1.0f);
const Color4F Color4F::BLUE(0.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::RED(1.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::MAGENTA(1.0f, 0.0f, 1.0f, 1.0f);
const Color4F Color4F::BLACK(0.0f, 0.0f, 0.0f, 1.0f);
const Color4F Color4F::ORANGE(1.0f, 0.5f, 0.0f, 1.0f);
const Color4F Color4F::GRAY(0.65f, 0.65f, 0.65f, 1.0f);

const char* engineVersion()
{
    return "1.0";
}

const std::string EMPTY_STRING;

} // namespace engine
