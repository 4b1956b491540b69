#pragma once

#include <string>

#include "engine/base/FileUtils.h"
#include "engine/base/Value.h"
#include "engine/platform/FileUtilsLinux.h"

namespace bundle_test {

// The bundle the build made, looked up as the game looks it up.
inline std::string bundleDir()
{
    return LINEHEROES_BUNDLE_DIR;
}

inline engine::FileUtils* useBundle()
{
    engine::FileUtilsLinux::setResourceRootOverride(bundleDir());
    engine::FileUtils* files = engine::FileUtils::getInstance();
    files->setSearchPaths({"sounds", "cfgs", "AdRes", ""});
    return files;
}

} // namespace bundle_test
