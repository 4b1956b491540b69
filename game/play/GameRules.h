#pragma once

#include "engine/base/Geometry.h"

// The play field's numbers that both runs share.
namespace GameRules {

// Values read from the store or received from a peer are brought into range before use.
int clampHero(int heroIndex);       // 0..7
int clampDifficulty(int difficulty); // 2..6

// The largest block for n lines, from the size of the first hero's first frame.
engine::Size blockLimit(int lineCount, const engine::Size& hero0);

// The gap to the next block on a line that has blocks: single player 640 + (640/3)u, online
// n(640/3)/2 + 640u, and with two lines 2(640/3) + 160u in either.
double nextGap(int lineCount, bool online, double u);

// How high a hero of height h jumps: 3h, less with five or six lines, and hero 8 a tenth lower.
float jumpHeight(int lineCount, int heroId, float heroHeight);

// The survive run's numbers. Its blocks are smaller from four lines on; its gaps are drawn
// anew for every block: W/2 + (W/2)u, and with two lines W/1.8 + W u/4.
engine::Size surviveBlockLimit(int lineCount, const engine::Size& hero0);
double surviveGap(int lineCount, float visibleWidth, double u);
// 3h, less from four lines on, and hero 8 lower by 15 %.
float surviveJumpHeight(int lineCount, int heroId, float heroHeight);

} // namespace GameRules
