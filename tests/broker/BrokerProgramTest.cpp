#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/broker_support/WireClient.h"

extern char** environ;

namespace {

// The program with its output on a pipe.
struct Spawned
{
    pid_t pid = -1;
    int out = -1;
};

Spawned spawnBroker(const std::vector<std::string>& args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    std::vector<char*> argv;
    std::string path = LINEHEROES_BROKER_PATH;
    argv.push_back(path.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    Spawned s;
    if (posix_spawn(&s.pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        s.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    s.out = pipeFds[0];
    return s;
}

std::string readLine(int fd)
{
    std::string line;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, broker_test::kWaitMs) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
        line.push_back(c);
    return line;
}

int waitExit(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(BrokerProgram, PrintsThePortItPickedServesAndStopsOnTerm)
{
    Spawned s = spawnBroker({"--port", "0"});
    ASSERT_GT(s.pid, 0);
    const std::string line = readLine(s.out);
    const std::string prefix = "lineheroes-broker: listening on 127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    const int port = std::stoi(line.substr(prefix.size()));
    ASSERT_GT(port, 0);
    {
        broker_test::WireClient a(static_cast<uint16_t>(port));
        broker_test::WireClient b(static_cast<uint16_t>(port));
        ASSERT_TRUE(a.signIn("a", "Ann"));
        ASSERT_TRUE(b.signIn("b", "Bob"));
        a.find("0");
        ASSERT_TRUE(a.sync());
        b.find("0");
        brokerwire::Message m;
        ASSERT_TRUE(b.receive(m));
        EXPECT_EQ(m.op, brokerwire::Opcode::Matched);
    }
    ::kill(s.pid, SIGTERM);
    EXPECT_EQ(waitExit(s.pid), 0);
    ::close(s.out);
}

TEST(BrokerProgram, RefusesBadArgumentsAndABusyPort)
{
    const std::vector<std::vector<std::string>> bad = {
        {"--port"}, {"--port", "70000"}, {"--port", "-1"}, {"--port", "12x"}, {"--idle-exit", ""}, {"extra"}};
    for (const auto& args : bad) {
        Spawned s = spawnBroker(args);
        ASSERT_GT(s.pid, 0);
        EXPECT_EQ(waitExit(s.pid), 2) << args[0];
        ::close(s.out);
    }
    broker_test::BrokerThread taken;
    Spawned s = spawnBroker({"--port", std::to_string(taken.port())});
    ASSERT_GT(s.pid, 0);
    EXPECT_EQ(waitExit(s.pid), 1);
    ::close(s.out);
}

} // namespace
