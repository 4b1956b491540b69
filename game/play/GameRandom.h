#pragma once

#include <cstdint>

// The game's random draws, from one seedable source so a round's block stream can be replayed.
// Positions, gaps and sizes come from the standard library's generator scaled to [0, 1);
// choices among a few values take a 32-bit number modulo the count.
namespace GameRandom {

// A standard-library random integer times 2 to the power -31: [0, 1).
double uniform();
// A 32-bit random number.
uint32_t next32();
// Seeds both; the game seeds from the clock at start-up, tests with fixed values.
void seed(uint32_t value);

} // namespace GameRandom
