#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/scripts/StandInTool.h"
#include "tests/support/TestEnvironment.h"

namespace {

using engine_test::writeTool;

struct ScriptRun
{
    // The child's wait status.
    int status = -1;
    std::string output;
    std::string aptCalls; // one line per apt-get call: its arguments
};

// scripts/deps.sh over stand-ins: every package reads as missing, and apt-get answers "the
// lock is held by another process" `lockedCalls` times before it does its work (or, with
// `otherError`, fails for another reason). sleep returns at once.
ScriptRun runDeps(int lockedCalls, const std::string& otherError = "")
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("deps");
    const std::string bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    // Exits 1 with no output, so every package reads as missing.
    writeTool(bin + "/dpkg-query", "exit 1\n");
    writeTool(bin + "/sleep", "exit 0\n");
    writeTool(bin + "/sudo", "exec \"$@\"\n");
    // Every call is logged before it is answered, so refused calls are counted too.
    std::string apt = "echo \"$*\" >> '" + dir + "/apt-calls'\n";
    if (!otherError.empty()) {
        // Exits 100 after the given error, and the test expects the script to end with that same
        // status.
        apt += "echo '" + otherError + "' >&2\nexit 100\n";
    } else {
        // The count in the locked file outlives each call, and a missing file reads as 0. With
        // lockedCalls 3, calls one to three write 1, 2 and 3 and fail, and the fourth sees 3,
        // which is not less than 3, so it succeeds.
        apt += "n=$(cat '" + dir + "/locked' 2>/dev/null || echo 0)\n"
               "if [ \"$n\" -lt " + std::to_string(lockedCalls) + " ]; then\n"
               "  echo $((n + 1)) > '" + dir + "/locked'\n"
               "  echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)' >&2\n"
               "  echo 'E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?' >&2\n"
               "  exit 100\n"
               "fi\n"
               "exit 0\n";
    }
    writeTool(bin + "/apt-get", apt);

    const char* path = std::getenv("PATH");
    const engine_test::ChildRun child =
        engine_test::runChild({"/bin/bash", std::string(ENGINE_SOURCE_DIR) + "/scripts/deps.sh"},
                              engine_test::environmentWithout({"PATH="}, {"PATH=" + bin + ":" + (path ? path : "")}),
                              true);
    ScriptRun run;
    run.status = child.status;
    run.output = child.out;
    run.aptCalls = engine_test::readText(dir + "/apt-calls");
    return run;
}

TEST(DepsScriptTest, AnotherInstallHoldingTheLockIsWaitedFor)
{
    const ScriptRun run = runDeps(3);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    const std::string waiting = "Another package install is running; waiting for it to finish...";
    // The waiting notice is printed once, however many times the lock is refused.
    EXPECT_EQ(engine_test::countOf(run.output, waiting), 1u) << run.output;
    // Three refusals, then the update and the install go through.
    EXPECT_EQ(engine_test::countOf(run.aptCalls, "update"), 4u) << run.aptCalls;
    EXPECT_EQ(engine_test::countOf(run.aptCalls, "install -y -qq --no-install-recommends cmake "), 1u)
        << run.aptCalls;
}

TEST(DepsScriptTest, AnyOtherFailureEndsTheScriptAtOnce)
{
    const ScriptRun run = runDeps(0, "E: The repository does not have a Release file.");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    // The script passes apt-get's status 100 through unchanged.
    EXPECT_EQ(WEXITSTATUS(run.status), 100) << run.output;
    EXPECT_EQ(engine_test::countOf(run.output, "waiting"), 0u) << run.output;
    EXPECT_NE(run.output.find("does not have a Release file"), std::string::npos) << run.output;
    // One newline means one apt-get call, so the script made no retry.
    EXPECT_EQ(engine_test::countOf(run.aptCalls, "\n"), 1u) << run.aptCalls;
}

} // namespace

namespace {

// A returning player's machine: everything is installed. One query answers for all the packages,
// nothing is installed and nothing is printed.
TEST(DepsScriptTest, WithEverythingInstalledItAsksOnceAndSaysNothing)
{
    const std::string dir = engine_test::TestEnvironment::instance().makeTempDir("deps");
    const std::string bin = dir + "/bin";
    mkdir(bin.c_str(), 0755);
    // Answers the way dpkg-query -W -f='${Package} ${Status}\n' does, for every name asked.
    writeTool(bin + "/dpkg-query", "echo call >> '" + dir + "/queries'\n"
                                   "shift 2\n"
                                   "for p in \"$@\"; do echo \"$p install ok installed\"; done\n");
    writeTool(bin + "/apt-get", "echo \"$*\" >> '" + dir + "/apt-calls'\nexit 0\n");
    writeTool(bin + "/sudo", "exec \"$@\"\n");
    const char* path = std::getenv("PATH");
    const engine_test::ChildRun child =
        engine_test::runChild({"/bin/bash", std::string(ENGINE_SOURCE_DIR) + "/scripts/deps.sh"},
                              engine_test::environmentWithout({"PATH="}, {"PATH=" + bin + ":" + (path ? path : "")}),
                              true);
    ASSERT_TRUE(WIFEXITED(child.status)) << child.out;
    EXPECT_EQ(WEXITSTATUS(child.status), 0) << child.out;
    EXPECT_EQ(child.out, "");
    // A single line means all the packages were asked in one dpkg-query call.
    EXPECT_EQ(engine_test::readText(dir + "/queries"), "call\n");
    // Nothing is missing, so apt-get never runs.
    EXPECT_EQ(engine_test::readText(dir + "/apt-calls"), "");

    // One package not installed ("deinstall" left its configuration): only it is installed.
    writeTool(bin + "/dpkg-query", "shift 2\n"
                                   "for p in \"$@\"; do\n"
                                   "  if [ \"$p\" = libsodium-dev ]; then echo \"$p deinstall ok config-files\";\n"
                                   "  else echo \"$p install ok installed\"; fi\n"
                                   "done\n");
    // The same bin and apt-calls file are reused. The first run left apt-calls empty, so anything
    // in it now comes from this run.
    const engine_test::ChildRun one =
        engine_test::runChild({"/bin/bash", std::string(ENGINE_SOURCE_DIR) + "/scripts/deps.sh"},
                              engine_test::environmentWithout({"PATH="}, {"PATH=" + bin + ":" + (path ? path : "")}),
                              true);
    EXPECT_EQ(WEXITSTATUS(one.status), 0) << one.out;
    // The install line ending in libsodium-dev followed by a newline shows that it was named last
    // on the line.
    EXPECT_NE(engine_test::readText(dir + "/apt-calls").find("--no-install-recommends libsodium-dev\n"),
              std::string::npos)
        << engine_test::readText(dir + "/apt-calls");
}

} // namespace
