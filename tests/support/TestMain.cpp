// The main of every test executable: it pins the headless environment (no display, no sound
// card, GLES 2.0) and runs each selected test in a child forked from this process, so every
// test starts with fresh singletons and its own private home without paying for a process
// start (loading and relocating the sanitised executable and the GL driver) each time.
// `--engine_no_fork` (or ENGINE_TEST_NO_FORK=1) runs the tests in this process instead, for a
// debugger.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/ForkingRunner.h"
#include "tests/support/HeadlessGL.h"
#include "tests/support/TestEnvironment.h"

namespace {

void preloadMesaDriver()
{
    // Loaded once here, before any fork, so each test's child inherits it relocated. Kept to
    // the end so LeakSanitizer can symbolise its frames. Loading it starts no thread.
    // A program whose tests never draw says so with ENGINE_TEST_PRELOAD_GL_DRIVER=0: the leak
    // check at the end of every test then has the driver's (and its compiler's) data, megabytes,
    // not to scan, which is most of that check's time. A test there that did draw would load it
    // itself.
    const char* wanted = std::getenv("ENGINE_TEST_PRELOAD_GL_DRIVER");
    if (wanted && std::strcmp(wanted, "0") == 0)
        return;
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

bool takeNoForkFlag(int& argc, char** argv)
{
    bool found = false;
    int out = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--engine_no_fork") == 0)
            found = true;
        else
            argv[out++] = argv[i];
    }
    argc = out;
    argv[argc] = nullptr;
    const char* env = std::getenv("ENGINE_TEST_NO_FORK");
    return found || (env && std::strcmp(env, "1") == 0);
}

} // namespace

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    setenv("EGL_PLATFORM", "surfaceless", 0);

    const bool noFork = takeNoForkFlag(argc, argv);
    preloadMesaDriver();
    ::testing::InitGoogleTest(&argc, argv);

    if (noFork || GTEST_FLAG_GET(list_tests)) {
        engine_test::TestEnvironment::instance().createPrivateHome();
        int result = RUN_ALL_TESTS();
        engine_test::releaseLeftoverEGL();
        engine_test::TestEnvironment::instance().removePrivateHome();
        return result;
    }
    return engine_test::ForkingRunner().run();
}
