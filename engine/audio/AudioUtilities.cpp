/*
 * Turns a resource name into a full path through the file utilities, and falls back to the given
 * path when no lookup applies or the lookup finds nothing.
 */
#include "engine/audio/AudioUtilities.h"

#include "engine/base/FileUtils.h"

namespace audio {

std::string AudioUtilities::fullPathFromRelativePath(const std::string& path)
{
    if (path.empty() || path[0] == '/')
        return path;
    engine::FileUtils* files = engine::FileUtils::getInstance();
    if (!files)
        return path;
    std::string full = files->fullPathForFilename(path);
    return full.empty() ? path : full;
}

} // namespace audio
