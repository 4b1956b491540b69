#pragma once

#include <string>

namespace audio {

class AudioUtilities
{
public:
    // A path beginning with "/" is kept; anything else is looked up among the game's
    // resources, and answered unchanged when there is no such resource.
    static std::string fullPathFromRelativePath(const std::string& path);
};

} // namespace audio
