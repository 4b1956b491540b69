#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "engine/platform/UrlOpener.h"
#include "tests/support/TestEnvironment.h"

using engine::UrlOpener;

namespace {

// Installs a recording launcher before each test and removes it after.
class RecordingLauncher : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each argv is kept in `calls`; returning true makes `open` see a successful start.
        UrlOpener::setLauncher([this](const std::vector<std::string>& argv) {
            calls.push_back(argv);
            return true;
        });
    }
    // Clears the launcher so the lambda, which captures this fixture, is not left installed once
    // the fixture is destroyed.
    void TearDown() override { UrlOpener::setLauncher(nullptr); }

    std::vector<std::vector<std::string>> calls;
};

TEST_F(RecordingLauncher, WebLinksGoToXdgOpenAsOneArgument)
{
    // Full of shell syntax: it must reach the launcher unchanged as the single argument after
    // `xdg-open`. The upper-case scheme on the next check is accepted too.
    const std::string url = "https://example.com/app?id=1&x=$(rm${IFS}-rf${IFS}~);echo|cat>`x`";
    EXPECT_TRUE(UrlOpener::open(url));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", url}));
    EXPECT_TRUE(UrlOpener::open("HTTP://Example.com"));
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(RecordingLauncher, OtherSchemesAndMalformedLinksAreRefused)
{
    // Each is refused before the launcher runs: other schemes, a missing host, a space or newline,
    // an option-like word, the empty string, and `httpx`, which shares a prefix with a web scheme.
    for (const char* url : {"file:///etc/passwd", "weixin://app", "javascript:alert(1)", "mailto:a@b.c",
                            "http://", "https:///path", "http://a b", "http://a\nb", "--help", "",
                            "itms-apps://itunes.apple.com/app/id1", "httpx://host"}) {
        EXPECT_FALSE(UrlOpener::open(url)) << url;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(RecordingLauncher, OnlyWebSchemesCanBeOpened)
{
    EXPECT_TRUE(UrlOpener::canOpenScheme("http"));
    EXPECT_TRUE(UrlOpener::canOpenScheme("https"));
    EXPECT_FALSE(UrlOpener::canOpenScheme("weixin"));
    EXPECT_FALSE(UrlOpener::canOpenScheme(""));
    // A whole link is refused, so this takes only a bare scheme name.
    EXPECT_FALSE(UrlOpener::canOpenScheme("http://evil"));
}

TEST(UrlOpenerSpawn, RunsTheProgramWithoutAShell)
{
    // A stand-in xdg-open on PATH writes its arguments, so the real spawn path is exercised.
    std::string dir = engine_test::TestEnvironment::instance().makeTempDir("bin");
    std::string out = dir + "/args.txt";
    {
        std::ofstream script(dir + "/xdg-open");
        // Each argument goes on its own line into a `.tmp` file, which is then renamed, so the
        // poll below never reads a half-written file.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out << ".tmp'\nmv '" << out
               << ".tmp' '" << out << "'\n";
    }
    chmod((dir + "/xdg-open").c_str(), 0700);
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);

    EXPECT_TRUE(UrlOpener::isOnPath("xdg-open"));
    EXPECT_TRUE(UrlOpener::canOpenScheme("https"));
    const std::string url = "https://example.com/a;touch%20x'\"";
    ASSERT_TRUE(UrlOpener::open(url));
    std::string line;
    // `open` returns before the opener runs, so the test polls up to 500 × 10 ms.
    for (int i = 0; i < 500 && access(out.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::getline(in, line);
    // The quote and semicolon survive in one line, so no shell split or ran the link.
    EXPECT_EQ(line, url);
    setenv("PATH", oldPath.c_str(), 1);
}

TEST(UrlOpenerSpawn, MissingProgramReportsFailure)
{
    // A program not on PATH and an empty argv both report false.
    EXPECT_FALSE(UrlOpener::spawn({"no-such-program-for-links"}));
    EXPECT_FALSE(UrlOpener::spawn({}));
    EXPECT_FALSE(UrlOpener::isOnPath("no-such-program-for-links"));
}

} // namespace

TEST(UrlOpenerSpawn, TheOpenerGetsACleanedEnvironment)
{
    // One variable must not reach the child, and three must.
    setenv("LINEHEROES_SERVICE_KEY", "secret-key", 1);
    setenv("LC_MESSAGES", "C", 1);
    setenv("XDG_CURRENT_DESKTOP", "test", 1);
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("opener");
    const std::string envFile = dir + "/env.txt";
    const std::string done = dir + "/done";
    // A FIFO: opening it for reading below blocks until the child writes to it, which happens only
    // after `env.txt` is complete.
    ASSERT_EQ(mkfifo(done.c_str(), 0600), 0);

    // The child writes what it got, then says so through the pipe this test waits on.
    ASSERT_TRUE(UrlOpener::spawn({"/bin/sh", "-c", "env > \"$0\"; echo done > \"$1\"", envFile, done}));
    std::ifstream(done) >> std::ws;
    std::ifstream in(envFile);
    const std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Removed before the checks so a failing check cannot leave the key set for later tests.
    unsetenv("LINEHEROES_SERVICE_KEY");

    EXPECT_EQ(env.find("secret-key"), std::string::npos) << env;
    EXPECT_NE(env.find("PATH="), std::string::npos) << env;
    EXPECT_NE(env.find("HOME="), std::string::npos) << env;
    EXPECT_NE(env.find("LC_MESSAGES=C"), std::string::npos) << env;
    EXPECT_NE(env.find("XDG_CURRENT_DESKTOP=test"), std::string::npos) << env;
}

TEST(UrlOpenerSpawn, OnlyTheVariablesADesktopOpenerNeedsArePassed)
{
    const char* entries[] = {"PATH=/usr/bin", "DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1", "LC_ALL=C",
                             "APP_TOKEN=abc", "PATHX=1", "XDGFOO=1", "MALFORMED", nullptr};
    // Only PATH, DISPLAY, XDG_RUNTIME_DIR and LC_ALL pass. PATHX and XDGFOO show that sharing a
    // prefix with a kept name is not enough, MALFORMED has no '=', and a null environment gives an
    // empty list.
    EXPECT_EQ(UrlOpener::cleanedEnvironment(const_cast<char**>(entries)),
              (std::vector<std::string>{"PATH=/usr/bin", "DISPLAY=:0", "XDG_RUNTIME_DIR=/run/user/1", "LC_ALL=C"}));
    EXPECT_TRUE(UrlOpener::cleanedEnvironment(nullptr).empty());
}

// An opener that finds no browser says so on its own output and ends in failure: the failure is
// kept for the game to tell the player, and the words go nowhere near the game's log.
TEST(UrlOpenerSpawn, AnOpenerEndingInFailureIsKeptAndItsOutputGoesNowhere)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("failing-opener");
    {
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\necho 'opener says: no method available'\necho 'opener complains' >&2\nexit 3\n";
    }
    chmod((dir + "/xdg-open").c_str(), 0700);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    // Clears failures left by earlier tests, so only this opener's failure can be taken.
    UrlOpener::forgetFailures();

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // True here means only that the opener started; its exit status 3 arrives later.
    ASSERT_TRUE(UrlOpener::open("https://example.com/page"));
    UrlOpener::Failure failure;
    bool failed = false;
    // Polls up to 1000 × 10 ms for the opener to be waited for.
    for (int i = 0; i < 1000 && !(failed = UrlOpener::takeFailure(&failure)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    setenv("PATH", oldPath.c_str(), 1);

    ASSERT_TRUE(failed);
    EXPECT_EQ(failure.argument, "https://example.com/page");
    EXPECT_EQ(failure.exitStatus, 3);
    EXPECT_EQ(printed.find("opener says"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("opener complains"), std::string::npos) << printed;
    // Taking a failure removes it.
    EXPECT_FALSE(UrlOpener::takeFailure(&failure)) << "taken once";

    // One that succeeds leaves nothing to take: the failing one ends only once the succeeding
    // one has been waited for, so a success wrongly kept would be taken first.
    const std::string pidFile = dir + "/succeeding.pid";
    // `kill -0` still succeeds on an unreaped child, so the second script exits 4 only after the
    // first has been reaped. If that success were wrongly kept, it would be queued ahead of the
    // failure.
    ASSERT_TRUE(UrlOpener::spawn({"/bin/sh", "-c", "echo $$ > '" + pidFile + "'; exit 0"}));
    ASSERT_TRUE(UrlOpener::spawn({"/bin/sh", "-c",
                                  "while [ ! -s '" + pidFile + "' ]; do sleep 0.01; done; "
                                  "while kill -0 \"$(cat '" + pidFile + "')\" 2>/dev/null; do sleep 0.01; done; exit 4"}));
    for (int i = 0; i < 1000 && !(failed = UrlOpener::takeFailure(&failure)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failure.exitStatus, 4) << "only the failing one is kept";
    EXPECT_FALSE(UrlOpener::takeFailure(&failure));
}
