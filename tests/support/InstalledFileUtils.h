#pragma once

#include "engine/base/FileUtils.h"
#include "engine/platform/FileUtilsLinux.h"

namespace engine_test {

// A test's own file lookup (a FileUtilsLinux that counts or holds what it reads), made the
// shared one in place of the current. Null when it cannot start.
template <class Derived>
class InstalledFileUtils : public engine::FileUtilsLinux
{
public:
    static Derived* install()
    {
        engine::FileUtils::destroyInstance();
        auto* files = new Derived();
        if (!files->init()) {
            delete files;
            return nullptr;
        }
        s_sharedFileUtils = files;
        return files;
    }
};

} // namespace engine_test
