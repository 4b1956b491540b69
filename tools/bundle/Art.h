#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/bundle/Canvas.h"

namespace bundle {

using NamedPixels = std::vector<std::pair<std::string, Pixels>>;

// Size of every run-cycle frame, in design points. The play field sizes its blocks from it
// while their speed and the jump's time are fixed, so the width decides whether the widest block
// can be jumped: at 36 every block of every difficulty can, for every hero, in both directions.
constexpr int kHeroWidth = 36;
constexpr int kHeroHeight = 78;
// The win and lose frames of the result screens are wider, for the raised arms and the fall.
constexpr int kHeroPoseWidth = 68;
constexpr int kHeroCount = 8;

// Run cycles ("role1_00.png" ...), win and lose sequences of the eight heroes.
NamedPixels heroFrames();
// Menu pictures, buttons in English and Chinese, badges and the other loose frames of the
// main sheet.
NamedPixels interfaceFrames();

struct AchievementArt
{
    std::string resName;
    int mode;    // 1 classic, 2 survive
    int level;   // 1..5, the difficulty's rank
    int seconds; // the condition
};
// The unknown badge and one badge per achievement.
NamedPixels achievementFrames(const std::vector<AchievementArt>& achievements);

} // namespace bundle
