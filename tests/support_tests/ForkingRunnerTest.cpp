// The test main runs each test in a forked child: these run this very executable on probe
// tests (disabled, so only an explicit request runs them) and read what it reports.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/ForkingRunner.h"
#include "tests/support/HeadlessGL.h"

using engine_test::ForkingRunner;

namespace {

// A global of this executable that each FreshState probe increments while expecting 0. Both
// expectations hold only if every probe starts from the state before any test ran.
int s_probeCounter = 0;

struct ProbeRun
{
    int status = -1;
    std::string output;
};

// Runs this executable again with the given filter and with disabled tests allowed. Standard
// output and standard error are merged into one pipe, which is read to its end before waiting. If
// the pipe cannot be made, status stays -1.
ProbeRun runSelf(const std::string& filter)
{
    int pipeFds[2];
    ProbeRun run;
    if (pipe(pipeFds) != 0)
        return run;
    const pid_t pid = fork();
    if (pid == 0) {
        // Both streams share the write end, so their lines keep the order they were written in.
        // The original pipe descriptors are then closed in the child.
        dup2(pipeFds[1], STDOUT_FILENO);
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const std::string filterArg = "--gtest_filter=" + filter;
        // /proc/self/exe names this very executable, and "probe" is only argv[0]. Reaching _exit
        // means exec failed, and the parent then sees status 127.
        execl("/proc/self/exe", "probe", filterArg.c_str(), "--gtest_also_run_disabled_tests", nullptr);
        _exit(127);
    }
    // The parent closes its own write end first; otherwise read would never see end of file after
    // the child exits.
    close(pipeFds[1]);
    char buffer[4096];
    ssize_t n;
    // Everything is read before waitpid, so the child never stalls on a full pipe while the parent
    // waits for it.
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    waitpid(pid, &run.status, 0);
    return run;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// ---- probes ----

TEST(DISABLED_RunnerProbe, Fails)
{
    std::printf("probe output\n");
    FAIL() << "the expected failure";
}

TEST(DISABLED_RunnerProbe, Aborts)
{
    std::abort();
}

TEST(DISABLED_RunnerProbe, Leaks)
{
    // volatile makes the store and the overwrite of the pointer happen, so the block stays
    // allocated with nothing pointing to it.
    volatile int* lost = new int[64];
    lost[0] = 1;
    lost = nullptr;
}

// Each sees the counter as the process started: no test inherits another's state.
TEST(DISABLED_RunnerProbe, FreshStateFirst)
{
    EXPECT_EQ(s_probeCounter++, 0);
}

TEST(DISABLED_RunnerProbe, FreshStateSecond)
{
    EXPECT_EQ(s_probeCounter++, 0);
}

// What the test main loaded before the first test: the child sees it as the parent left it.
TEST(DISABLED_RunnerProbe, TellsWhetherTheGLDriverIsLoaded)
{
    const bool loaded = engine_test::glDriverLoaded();
    std::printf("GL driver loaded: %s\n", loaded ? "yes" : "no");
}

// ---- the runner ----

TEST(ForkingRunner, AFailingTestIsNamedWithItsOutputAndFailsTheRun)
{
    // One failing and one passing probe. The run exits with 1, yet the passing probe still reports
    // OK and the summary counts one passed.
    const ProbeRun run = runSelf("DISABLED_RunnerProbe.Fails:DISABLED_RunnerProbe.FreshStateFirst");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_TRUE(has(run.output, "[ RUN      ] DISABLED_RunnerProbe.Fails\n")) << run.output;
    EXPECT_TRUE(has(run.output, "probe output")) << run.output;
    EXPECT_TRUE(has(run.output, "the expected failure")) << run.output;
    EXPECT_TRUE(has(run.output, "[  FAILED  ] DISABLED_RunnerProbe.Fails (exit code 1")) << run.output;
    EXPECT_TRUE(has(run.output, "[       OK ] DISABLED_RunnerProbe.FreshStateFirst")) << run.output;
    EXPECT_TRUE(has(run.output, "[  PASSED  ] 1 tests.")) << run.output;
}

TEST(ForkingRunner, ACrashFailsItsOwnTestAndTheOthersStillRun)
{
    // The aborted probe fails with SIGABRT's number, and the next probe still runs and passes, so
    // a crash ends only its own child.
    const ProbeRun run = runSelf("DISABLED_RunnerProbe.Aborts:DISABLED_RunnerProbe.FreshStateSecond");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_TRUE(has(run.output, "[  FAILED  ] DISABLED_RunnerProbe.Aborts (killed by signal " +
                                    std::to_string(SIGABRT)))
        << run.output;
    EXPECT_TRUE(has(run.output, "[       OK ] DISABLED_RunnerProbe.FreshStateSecond")) << run.output;
}

TEST(ForkingRunner, EveryTestStartsFromTheStateBeforeAnyTestRan)
{
    // The wildcard selects both FreshState probes. They pass together only if neither sees the
    // other's increment of the shared counter.
    const ProbeRun run = runSelf("DISABLED_RunnerProbe.FreshState*");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_TRUE(has(run.output, "[  PASSED  ] 2 tests.")) << run.output;
}

#if defined(__SANITIZE_ADDRESS__)
// This test exists only in address-sanitised builds, where the leak check at the child's exit
// reports the lost block and fails just that test.
TEST(ForkingRunner, ALeakFailsTheTestThatLeaked)
{
    const ProbeRun run = runSelf("DISABLED_RunnerProbe.Leaks");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 1) << run.output;
    EXPECT_TRUE(has(run.output, "LeakSanitizer")) << run.output;
    EXPECT_TRUE(has(run.output, "[  FAILED  ] DISABLED_RunnerProbe.Leaks")) << run.output;
}
#endif

TEST(ForkingRunner, TheGLDriverIsLoadedBeforeTheTestsUnlessTheProgramNeverDraws)
{
    // The forked child of a test: its environment is its own. Verbose: the probe's line is
    // shown although it passes.
    setenv("ENGINE_TEST_VERBOSE", "1", 1);
    unsetenv("ENGINE_TEST_PRELOAD_GL_DRIVER");
    const ProbeRun byDefault = runSelf("DISABLED_RunnerProbe.TellsWhetherTheGLDriverIsLoaded");
    EXPECT_TRUE(has(byDefault.output, "GL driver loaded: yes")) << byDefault.output;

    // With the variable set to 0, the test main skips the preload. The probe only prints, so it
    // still passes.
    setenv("ENGINE_TEST_PRELOAD_GL_DRIVER", "0", 1);
    const ProbeRun withoutDrawing = runSelf("DISABLED_RunnerProbe.TellsWhetherTheGLDriverIsLoaded");
    EXPECT_TRUE(has(withoutDrawing.output, "GL driver loaded: no")) << withoutDrawing.output;
    EXPECT_TRUE(has(withoutDrawing.output, "[  PASSED  ] 1 tests.")) << withoutDrawing.output;
}

TEST(ForkingRunner, FiltersFollowGoogleTestSyntax)
{
    struct Case
    {
        const char* filter;
        const char* name;
        bool match;
    };
    // In these cases '*' matches any run of characters and '?' exactly one, ':' separates
    // patterns, and patterns after '-' exclude names. An empty filter matches everything, and one
    // starting with '-' includes everything not excluded.
    for (const Case& c : {Case{"", "A.b", true}, Case{"*", "A.b", true}, Case{"A.*", "A.b", true},
                          Case{"A.*", "AB.b", false}, Case{"A.?", "A.b", true}, Case{"A.?", "A.bc", false},
                          Case{"X.*:A.b", "A.b", true}, Case{"*-A.b", "A.b", false}, Case{"-A.*", "B.c", true},
                          Case{"A.*-A.b:A.c", "A.c", false}, Case{"A.*-A.b", "A.d", true}}) {
        EXPECT_EQ(ForkingRunner::filterMatches(c.filter, c.name), c.match) << c.filter << " " << c.name;
    }
}
