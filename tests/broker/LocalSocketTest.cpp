#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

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

} // namespace
