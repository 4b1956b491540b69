#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "broker/server/BrokerServer.h"
#include "broker/store/BackgroundThread.h"

namespace {

// The nice value of each thread of this process, by its name.
std::map<std::string, int> niceByThreadName()
{
    std::map<std::string, int> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        const id_t tid = static_cast<id_t>(std::stol(task.path().filename().string()));
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, tid);
        if (errno == 0)
            found[name] = nice;
    }
    return found;
}

// The door and the data file's writer yield the CPU to the relay loop (the thread that serves
// the clients, here the test's own), each under a name of its own.
TEST(BrokerThreads, TheDoorAndTheWriterRunBehindTheRelayLoop)
{
    BrokerServer server;
    ASSERT_TRUE(server.listen(0));
    ASSERT_TRUE(server.pollOnce(0));
    const int loop = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    std::map<std::string, int> threads;
    // The threads name themselves as they start.
    for (int i = 0; i < 200 && (threads.count("broker-door") == 0 || threads.count("broker-writer") == 0); ++i) {
        threads = niceByThreadName();
        ::usleep(5000);
    }
    ASSERT_EQ(threads.count("broker-door"), 1u);
    ASSERT_EQ(threads.count("broker-writer"), 1u);
    EXPECT_EQ(threads["broker-door"], loop + brokerthreads::kBackgroundNiceSteps);
    EXPECT_EQ(threads["broker-writer"], loop + brokerthreads::kBackgroundNiceSteps);
}

} // namespace
