/*
 * Turns the line count, the first hero's size and a uniform draw in [0, 1) into block limits, gaps
 * and jump heights for the classic and survive runs. Each function computes only from its
 * arguments, so a given draw always yields the same number.
 */
#include "game/play/GameRules.h"

#include <algorithm>

namespace GameRules {

int clampHero(int heroIndex)
{
    return std::min(7, std::max(0, heroIndex));
}

int clampDifficulty(int difficulty)
{
    return std::min(6, std::max(2, difficulty));
}

engine::Size blockLimit(int lineCount, const engine::Size& hero0)
{
    if (lineCount == 5)
        return engine::Size(2.2f * hero0.width, 1.5f * hero0.height);
    if (lineCount == 6)
        return engine::Size(2.0f * hero0.width, 1.3f * hero0.height);
    return engine::Size(2.5f * hero0.width, 2.2f * hero0.height);
}

double nextGap(int lineCount, bool online, double u)
{
    // Example: four lines with u = 0.5 give 640 + 106.7 ≈ 746.7 single player and 426.7 + 320 ≈
    // 746.7 online.
    if (lineCount == 2)
        return 2 * (640.0 / 3) + 160 * u;
    if (online)
        return lineCount * (640.0 / 3) * 0.5 + 640 * u;
    return 640 + (640.0 / 3) * u;
}

float jumpHeight(int lineCount, int heroId, float heroHeight)
{
    // Six lines and hero id 7 give 0.65 × 0.9 = 0.585, so a hero 78 high jumps about 136.9.
    float f = lineCount == 6 ? 0.65f : lineCount == 5 ? 0.75f : 1.0f;
    if (heroId == 7)
        f *= 0.9f;
    return 3 * heroHeight * f;
}

engine::Size surviveBlockLimit(int lineCount, const engine::Size& hero0)
{
    if (lineCount == 4)
        return engine::Size(2.2f * hero0.width, 1.9f * hero0.height);
    return blockLimit(lineCount, hero0);
}

double surviveGap(int lineCount, float visibleWidth, double u)
{
    const double W = visibleWidth;
    if (lineCount == 2)
        return W / 1.8 + 0.25 * W * u;
    return W / 2 + (W / 2) * u;
}

float surviveJumpHeight(int lineCount, int heroId, float heroHeight)
{
    float f = lineCount == 6 ? 0.55f : lineCount == 5 ? 0.65f : lineCount == 4 ? 0.75f : 1.0f;
    if (heroId == 7)
        f *= 0.85f;
    return 3 * heroHeight * f;
}

} // namespace GameRules
