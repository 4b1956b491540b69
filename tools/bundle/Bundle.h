#pragma once

#include <string>
#include <vector>

#include "tools/bundle/Art.h"
#include "tools/bundle/Plist.h"

namespace bundle {

// Each writer puts its files below the bundle root `out` and returns false, with a message on
// standard error, when one cannot be written.
bool writeBitmapFont(const std::string& out);
bool writeEffects(const std::string& out);
bool writeSounds(const std::string& out);
bool writeLists(const std::string& out);
bool writeAdResources(const std::string& out);

// The achievements of the configuration list, in list order.
std::vector<AchievementArt> achievementList();

// The page and property list of a sprite sheet; false when the frames do not fit a page.
bool writeSheet(const std::string& out, const std::string& plistName, const std::string& pngName,
                const NamedPixels& frames);

} // namespace bundle
