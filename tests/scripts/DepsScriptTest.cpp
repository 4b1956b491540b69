#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

void writeTool(const std::string& path, const std::string& body)
{
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0755);
}

struct ScriptRun
{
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
    writeTool(bin + "/dpkg-query", "exit 1\n");
    writeTool(bin + "/sleep", "exit 0\n");
    writeTool(bin + "/sudo", "exec \"$@\"\n");
    std::string apt = "echo \"$*\" >> '" + dir + "/apt-calls'\n";
    if (!otherError.empty()) {
        apt += "echo '" + otherError + "' >&2\nexit 100\n";
    } else {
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

    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("PATH=", 0) == 0)
            entries.push_back("PATH=" + bin + ":" + entry.substr(5));
        else
            entries.push_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& s : entries)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::string shell = "/bin/bash";
    std::string script = std::string(ENGINE_SOURCE_DIR) + "/scripts/deps.sh";
    char* argv[] = {shell.data(), script.data(), nullptr};
    const std::string outPath = dir + "/output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    ScriptRun run;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    if (spawned == 0) {
        EXPECT_EQ(waitpid(pid, &run.status, 0), pid);
    }
    run.output = readText(outPath);
    run.aptCalls = readText(dir + "/apt-calls");
    return run;
}

TEST(DepsScriptTest, AnotherInstallHoldingTheLockIsWaitedFor)
{
    const ScriptRun run = runDeps(3);
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(countOf(run.output, "Another package install is running; waiting for it to finish..."), 1u)
        << run.output;
    // Three refusals, then the update and the install go through.
    EXPECT_EQ(countOf(run.aptCalls, "update"), 4u) << run.aptCalls;
    EXPECT_EQ(countOf(run.aptCalls, "install -y -qq --no-install-recommends cmake "), 1u) << run.aptCalls;
}

TEST(DepsScriptTest, AnyOtherFailureEndsTheScriptAtOnce)
{
    const ScriptRun run = runDeps(0, "E: The repository does not have a Release file.");
    ASSERT_TRUE(WIFEXITED(run.status)) << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 100) << run.output;
    EXPECT_EQ(countOf(run.output, "waiting"), 0u) << run.output;
    EXPECT_NE(run.output.find("does not have a Release file"), std::string::npos) << run.output;
    EXPECT_EQ(countOf(run.aptCalls, "\n"), 1u) << run.aptCalls;
}

} // namespace
