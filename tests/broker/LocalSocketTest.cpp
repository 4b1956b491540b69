#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "broker/server/LocalSocket.h"

namespace {

std::string privateDir(mode_t mode)
{
    std::string dir = ::testing::TempDir() + "local-socket-XXXXXX";
    if (!::mkdtemp(dir.data()))
        return std::string();
    ::chmod(dir.c_str(), mode);
    return dir;
}

bool connects(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

TEST(LocalSocket, ListensOnAFileOnlyItsUserCanReachAndRemovesItsOwnAtTheEnd)
{
    const std::string dir = privateDir(0700);
    const std::string path = dir + "/broker.sock";
    std::string error;
    LocalSocket::Listening listening = LocalSocket::listen(path, &error);
    ASSERT_GE(listening.fd, 0) << error;
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    EXPECT_TRUE(connects(path));

    // A second broker does not take over one that answers.
    std::string second;
    EXPECT_LT(LocalSocket::listen(path, &second).fd, 0);
    EXPECT_NE(second.find("another broker"), std::string::npos) << second;

    ::close(listening.fd);
    LocalSocket::remove(path, listening);
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

TEST(LocalSocket, TheFileOfABrokerThatEndedIsReplaced)
{
    const std::string dir = privateDir(0700);
    const std::string path = dir + "/broker.sock";
    std::string error;
    LocalSocket::Listening ended = LocalSocket::listen(path, &error);
    ASSERT_GE(ended.fd, 0) << error;
    ::close(ended.fd); // killed: its file stays behind

    LocalSocket::Listening next = LocalSocket::listen(path, &error);
    ASSERT_GE(next.fd, 0) << error;
    EXPECT_TRUE(connects(path));
    // The ended broker's clean-up, late, leaves the new one's file alone.
    LocalSocket::remove(path, ended);
    EXPECT_TRUE(connects(path));
    ::close(next.fd);
    LocalSocket::remove(path, next);
}

TEST(LocalSocket, RefusesADirectoryOthersCanEnterAndWhatIsNotASocket)
{
    std::string error;
    const std::string open = privateDir(0755);
    EXPECT_LT(LocalSocket::listen(open + "/broker.sock", &error).fd, 0);
    EXPECT_NE(error.find("not this user's alone"), std::string::npos) << error;

    const std::string dir = privateDir(0700);
    const std::string file = dir + "/broker.sock";
    ::close(::creat(file.c_str(), 0600));
    EXPECT_LT(LocalSocket::listen(file, &error).fd, 0);
    EXPECT_NE(error.find("not a socket"), std::string::npos) << error;

    EXPECT_LT(LocalSocket::listen(dir + "/" + std::string(200, 'x'), &error).fd, 0);
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

// Whether /proc/locks shows someone waiting for a lock on the file with this inode (without
// /proc/locks, say yes: the test then checks less, but does not hang).
bool someoneWaitsToLock(ino_t inode)
{
    std::ifstream locks("/proc/locks");
    if (!locks)
        return true;
    const std::string inodeField = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("->") != std::string::npos && line.find(inodeField) != std::string::npos)
            return true;
    }
    return false;
}

// Two brokers starting at the same moment: while the first has bound its socket file but is not
// listening yet, the second must not take the file for one left behind and remove it.
TEST(LocalSocket, ABrokerStartingBesideOneBetweenBindAndListenWaitsAndLeavesItsFile)
{
    const std::string dir = privateDir(0700);
    const std::string path = dir + "/broker.sock";
    // The first broker, by hand: its turn taken, its file bound, not listening yet.
    const int turn = ::open(LocalSocket::lockPathFor(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(turn, 0);
    ASSERT_EQ(::flock(turn, LOCK_EX), 0);
    struct stat lockFile{};
    ASSERT_EQ(::fstat(turn, &lockFile), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int first = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::bind(first, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    struct stat bound{};
    ASSERT_EQ(::lstat(path.c_str(), &bound), 0);

    std::atomic<bool> done{false};
    std::string error;
    LocalSocket::Listening second;
    std::thread starting([&] {
        second = LocalSocket::listen(path, &error);
        done = true;
    });
    // Until the second waits for its turn (or, wrongly, is through without one).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done && !someoneWaitsToLock(lockFile.st_ino) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(::listen(first, 16), 0);
    ::close(turn);
    starting.join();

    EXPECT_LT(second.fd, 0);
    EXPECT_NE(error.find("another broker is listening"), std::string::npos) << error;
    struct stat now{};
    ASSERT_EQ(::lstat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, bound.st_ino);
    EXPECT_TRUE(connects(path));
    if (second.fd >= 0)
        ::close(second.fd);
    ::close(first);
}

} // namespace
