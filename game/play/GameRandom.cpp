#include "game/play/GameRandom.h"

#include <cstdlib>
#include <random>

namespace GameRandom {

namespace {
std::mt19937& words()
{
    static std::mt19937 generator(5489u);
    return generator;
}
} // namespace

double uniform()
{
    // glibc's rand() spans 0 .. 2^31 - 1, so this never reaches 1.
    return static_cast<double>(std::rand()) * (1.0 / 2147483648.0);
}

uint32_t next32()
{
    return static_cast<uint32_t>(words()());
}

void seed(uint32_t value)
{
    std::srand(value);
    words().seed(value);
}

} // namespace GameRandom
