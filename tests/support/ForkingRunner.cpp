/*
 * Runs each selected gtest test in its own forked child and prints a gtest-like summary. run()
 * gets the names from selectedTests(), which applies the filter flag through filterMatches(), and
 * hands each name to runOne(). runOne() creates an in-memory output file and a private home, then
 * forks. In runInChild() the child points stdout and stderr at that file, runs the one test,
 * checks for leftover threads and leaks, and leaves through _exit. The parent waits with a
 * timeout, reads the output back, and counts only a zero exit as a pass.
 */
#include "tests/support/ForkingRunner.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/HeadlessGL.h"
#include "tests/support/TestEnvironment.h"

namespace engine_test {

namespace {

// A child still running after this long is killed and its test fails (a hang, not a result).
constexpr int kDefaultTimeoutSeconds = 300;

// A '*' either matches nothing and the rest of the pattern goes on, or swallows one character of
// name and is tried again: "Foo.*" matches "Foo.Bar" by letting '*' take "Bar". A '?' takes any
// one character but not the end.
bool globMatches(const char* pattern, const char* name)
{
    for (;;) {
        switch (*pattern) {
        case '\0':
            return *name == '\0';
        case '*':
            return globMatches(pattern + 1, name) || (*name != '\0' && globMatches(pattern, name + 1));
        case '?':
            if (*name == '\0')
                return false;
            break;
        default:
            if (*pattern != *name)
                return false;
        }
        ++pattern;
        ++name;
    }
}

bool anyPatternMatches(const std::string& patterns, const std::string& name)
{
    size_t start = 0;
    for (;;) {
        const size_t end = patterns.find(':', start);
        const std::string one = patterns.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Empty pieces are skipped, so an empty list matches nothing; filterMatches relies on this
        // when a filter has no negative part.
        if (!one.empty() && globMatches(one.c_str(), name.c_str()))
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

int timeoutSeconds()
{
    const char* env = std::getenv("ENGINE_TEST_TIMEOUT");
    // atoi gives 0 for text that is not a number, so that, zero and negative values all fall back
    // to 300 s.
    const int value = env ? std::atoi(env) : 0;
    return value > 0 ? value : kDefaultTimeoutSeconds;
}

std::string readAll(int fd)
{
    std::string out;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        // Reads from explicit offsets because the child wrote through a duplicate of this
        // descriptor. The duplicate shares one file position, now at the end, so a plain read
        // would find nothing.
        const ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<size_t>(n));
        offset += n;
    }
}

int threadCount()
{
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        // Each thread has one entry in /proc/self/task; "." and ".." are left out.
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(dir);
    return count;
}

// Waits for the child up to `seconds`; false when it is still running then.
bool waitForChild(pid_t pid, int seconds, int& status)
{
    // A pidfd becomes readable when the process ends, which lets poll apply the timeout. If the
    // call fails, no timeout applies and only the waitpid below waits.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, seconds * 1000);
        } while (ready < 0 && errno == EINTR);
        close(pidfd);
        if (ready == 0)
            return false;
    }
    // This also reaps the child; a failure other than EINTR leaves status -1, which describeStatus
    // reports.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            status = -1;
            break;
        }
    }
    return true;
}

[[noreturn]] void runInChild(const std::string& fullName, int outputFd)
{
    // A child left behind by a killed runner would run on unattended.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Both streams go into the one memfd, so the parent sees them interleaved in the order
    // written.
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    close(outputFd);
    GTEST_FLAG_SET(filter, fullName);
    int result = RUN_ALL_TESTS();
    // A filter that selects no test or several would otherwise let the child exit 0 without having
    // run exactly the intended test.
    if (testing::UnitTest::GetInstance()->test_to_run_count() != 1) {
        std::fprintf(stderr, "the filter %s selected no single test\n", fullName.c_str());
        result = 1;
    }
    // Threads still alive at exit race LeakSanitizer's stop-the-world pass: the GL driver's
    // go with their display; any others are named.
    releaseLeftoverEGL();
    const int threads = threadCount();
    if (threads > 1)
        std::fprintf(stderr, "note: %d threads still running at the end of %s\n", threads, fullName.c_str());
#if defined(__SANITIZE_ADDRESS__)
    // The leak check a normal exit would make, now; a leak fails the test. Then _exit: the
    // exit handlers (unregistering every module's globals) would only cost time.
    if (__lsan_do_recoverable_leak_check() != 0 && result == 0) {
        std::fprintf(stderr, "%s leaked memory (report above)\n", fullName.c_str());
        result = 1;
    }
#endif
    // _exit does not flush stdio buffers, so without this the child's last output would be lost.
    std::fflush(nullptr);
    _exit(result);
}

std::string describeStatus(int status)
{
    if (status == -1)
        return "its process could not be waited for";
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "exit code " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// At most two reruns, so a test runs at most three times.
constexpr int kCheckerRetries = 2;

} // namespace

bool ForkingRunner::checkerCrashedAfterAPass(const Outcome& outcome, const std::string& fullName)
{
    // All four must hold: a failure, the tracer's message, gtest's OK line for this very test, and
    // no FAILED line. The " (" after the name keeps "S.Case" from matching the OK line of
    // "S.Case2".
    return !outcome.passed && outcome.output.find("Tracer caught signal") != std::string::npos &&
           outcome.output.find("[       OK ] " + fullName + " (") != std::string::npos &&
           outcome.output.find("[  FAILED  ]") == std::string::npos;
}

bool ForkingRunner::filterMatches(const std::string& filter, const std::string& fullName)
{
    // Only the first '-' splits, so "A.*:B.*-A.Slow" selects A.Fast but not A.Slow. An empty
    // positive part becomes "*", so "-Slow.*" means everything but Slow.
    const size_t dash = filter.find('-');
    std::string positive = dash == std::string::npos ? filter : filter.substr(0, dash);
    const std::string negative = dash == std::string::npos ? std::string() : filter.substr(dash + 1);
    if (positive.empty())
        positive = "*";
    return anyPatternMatches(positive, fullName) && !anyPatternMatches(negative, fullName);
}

std::vector<std::string> ForkingRunner::selectedTests() const
{
    const std::string filter = GTEST_FLAG_GET(filter);
    const bool alsoDisabled = GTEST_FLAG_GET(also_run_disabled_tests);
    std::vector<std::string> names;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const testing::TestSuite& suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const testing::TestInfo& info = *suite.GetTestInfo(t);
            const std::string suiteName = info.test_suite_name();
            const std::string testName = info.name();
            const std::string fullName = suiteName + "." + testName;
            // rfind(..., 0) is a starts-with test; a DISABLED_ prefix on either the suite or the
            // test disables it.
            const bool disabled = suiteName.rfind("DISABLED_", 0) == 0 || testName.rfind("DISABLED_", 0) == 0;
            if ((disabled && !alsoDisabled) || !filterMatches(filter, fullName))
                continue;
            names.push_back(fullName);
        }
    }
    return names;
}

ForkingRunner::Outcome ForkingRunner::runOne(const std::string& fullName)
{
    Outcome outcome;
    // MFD_CLOEXEC closes it only on exec, so the forked child still inherits it.
    const int outputFd = memfd_create("test-output", MFD_CLOEXEC);
    if (outputFd < 0) {
        outcome.why = std::string("no output file: ") + std::strerror(errno);
        return outcome;
    }
    TestEnvironment& env = TestEnvironment::instance();
    // Made before fork so the child sees it, and removed on every path once the child is gone.
    env.createPrivateHome();
    // Anything still buffered would be copied into the child and written twice.
    std::fflush(nullptr);

    const pid_t pid = fork();
    if (pid == 0)
        runInChild(fullName, outputFd);
    if (pid < 0) {
        outcome.why = std::string("fork failed: ") + std::strerror(errno);
        close(outputFd);
        env.removePrivateHome();
        return outcome;
    }

    int status = 0;
    const int seconds = timeoutSeconds();
    if (!waitForChild(pid, seconds, status)) {
        // Killed and reaped so no zombie remains; why then says timed out rather than naming the
        // signal.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        outcome.why = "timed out after " + std::to_string(seconds) + " s";
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        outcome.passed = true;
    } else {
        outcome.why = describeStatus(status);
    }
    outcome.output = readAll(outputFd);
    close(outputFd);
    env.removePrivateHome();
    // A sanitizer report or a leak found at the child's exit shows in its status, not in gtest's
    // verdict: only a clean exit passes.
    if (outcome.passed && outcome.output.find("[  SKIPPED ] " + fullName) != std::string::npos)
        outcome.skipped = true;
    return outcome;
}

int ForkingRunner::run()
{
    const std::vector<std::string> tests = selectedTests();
    std::printf("[==========] Running %zu tests, each in its own child process.\n", tests.size());
    std::fflush(stdout);

    // ENGINE_TEST_VERBOSE=1 shows the output of passing tests too.
    const char* verboseFlag = std::getenv("ENGINE_TEST_VERBOSE");
    const bool verbose = verboseFlag && std::strcmp(verboseFlag, "1") == 0;
    std::vector<std::string> failed;
    size_t skipped = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& name : tests) {
        // Timed from before the first run, so any retries are included in the time printed.
        const auto testStart = std::chrono::steady_clock::now();
        Outcome outcome = runOne(name);
        // LeakSanitizer's stop-the-world tracer now and then crashes on a loaded machine
        // after the test itself passed: that is the checker failing, not the test, so the
        // test runs again (twice at most), and a real leak or crash still fails it.
        for (int retry = 0; retry < kCheckerRetries && checkerCrashedAfterAPass(outcome, name); ++retry) {
            std::printf("[ RETRY    ] %s: the leak checker crashed after the test passed\n", name.c_str());
            outcome = runOne(name);
        }
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - testStart)
                                              .count());
        if (outcome.passed) {
            if (outcome.skipped)
                ++skipped;
            if (verbose)
                std::printf("%s", outcome.output.c_str());
            std::printf("[ %s ] %s (%ld ms)\n", outcome.skipped ? " SKIPPED" : "      OK", name.c_str(), ms);
        } else {
            failed.push_back(name);
            std::printf("[ RUN      ] %s\n%s", name.c_str(), outcome.output.c_str());
            // Keeps the FAILED line on a line of its own when the output ends mid-line.
            if (!outcome.output.empty() && outcome.output.back() != '\n')
                std::printf("\n");
            std::printf("[  FAILED  ] %s (%s, %ld ms)\n", name.c_str(), outcome.why.c_str(), ms);
        }
        std::fflush(stdout);
    }

    const long total = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    std::printf("[==========] %zu tests ran. (%ld ms total)\n", tests.size(), total);
    // Skipped tests also count as passed in runOne, so they are subtracted here to avoid counting
    // them twice.
    std::printf("[  PASSED  ] %zu tests.\n", tests.size() - failed.size() - skipped);
    if (skipped)
        std::printf("[  SKIPPED ] %zu tests.\n", skipped);
    if (!failed.empty()) {
        std::printf("[  FAILED  ] %zu tests, listed below:\n", failed.size());
        for (const std::string& name : failed)
            std::printf("[  FAILED  ] %s\n", name.c_str());
    }
    std::fflush(stdout);
    return failed.empty() ? 0 : 1;
}

} // namespace engine_test
