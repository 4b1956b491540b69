// The main of every test executable: it pins the headless environment (no display, no sound
// card, GLES 2.0) and gives each test process a private home that is removed at exit.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace {

void preloadMesaDriver()
{
    // Keep the software driver loaded to the end so LeakSanitizer can symbolise its frames.
    static const char* const candidates[] = {
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/dri/swrast_dri.so",
    };
    for (const char* path : candidates) {
        if (dlopen(path, RTLD_NOW | RTLD_NODELETE))
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);

    engine_test::TestEnvironment::instance().createPrivateHome();
    preloadMesaDriver();

    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    engine_test::TestEnvironment::instance().removePrivateHome();
    return result;
}
