#include <dirent.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Alert.h"
#include "engine/platform/Analytics.h"
#include "tests/support/ChildProcess.h"

namespace {

using engine_test::processEnded;

TEST(Alerts, RecordedLoggedAndPresentedWhenAWindowIsOpen)
{
    engine::Alerts::clearRecord();
    engine::Alerts::show("Error Occur", "Error to open App Store.", "Ok");
    ASSERT_EQ(engine::Alerts::shown().size(), 1u);
    EXPECT_EQ(engine::Alerts::shown()[0].message, "Error to open App Store.");

    // Presented off the caller's thread (a message box blocks until its button is pressed).
    std::promise<std::string> presented;
    engine::Alerts::setPresenter([&](const engine::AlertRecord& r) { presented.set_value(r.title + "|" + r.button); });
    engine::Alerts::show("T", "M", "B");
    engine::Alerts::setPresenter(nullptr);
    EXPECT_EQ(presented.get_future().get(), "T|B");
    EXPECT_EQ(engine::Alerts::shown().size(), 2u);
}

bool endsWithin(pid_t pid, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!processEnded(pid)) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The processes of a process group.
std::vector<pid_t> groupMembers(pid_t group)
{
    std::vector<pid_t> members;
    DIR* proc = opendir("/proc");
    if (!proc)
        return members;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid > 0 && getpgid(pid) == group)
            members.push_back(pid);
    }
    closedir(proc);
    return members;
}

std::string readWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A box is a new program, not a copy of the game (whose other threads may hold locks as it is
// copied): started with the program's own arguments, the game's id and the window's place after
// them, the words on its standard input as data. It waits for its button in a group of its
// own, with a helper process as toolkits start one; when the window goes, the box and its
// helper end and the wait returns, so nothing of the game stays alive behind a box nobody
// answers. (The stand-in box keeps what it reads and starts a helper that never ends.)
TEST(Alerts, ABoxIsANewProgramAndEndsWithItsWindowHelpersAndAll)
{
    char dir[] = "/tmp/alert-box-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string kept = std::string(dir) + "/words";
    engine::Alerts::setBoxProgram({"/bin/sh", "-c", "cat > \"$1.part\"; mv \"$1.part\" \"$1\"; sleep 600 & wait", "box",
                                   kept});
    engine::Alerts::setBoxPlace(10, 20, 500, 1200);
    const engine::AlertRecord words{"Title; $(touch " + std::string(dir) + "/ran)", "两行\n字 'quoted' \"too\"", "OK"};
    std::promise<void> returned;
    std::thread presenter([&] {
        engine::Alerts::runBox(words);
        returned.set_value();
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<pid_t> members;
    pid_t box = 0;
    while (std::chrono::steady_clock::now() < until) {
        const std::vector<pid_t> boxes = engine::Alerts::boxProcesses();
        box = boxes.empty() ? 0 : boxes[0];
        members = box ? groupMembers(box) : std::vector<pid_t>();
        if (members.size() >= 2 && readWhole(kept).size() > 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(box, 0) << "the box never came up";
    EXPECT_EQ(engine::Alerts::openBoxes(), 1u);
    ASSERT_GE(members.size(), 2u) << "the box and its helper, in a group of their own";
    EXPECT_NE(getpgid(box), getpgid(0));

    // A new program: its executable is the box program, not this one.
    char exe[4096] = {};
    ASSERT_GT(readlink(("/proc/" + std::to_string(box) + "/exe").c_str(), exe, sizeof exe - 1), 0);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_STRNE(exe, self) << "the box is a copy of the game's process";
    const std::string cmdline = readWhole("/proc/" + std::to_string(box) + "/cmdline");
    const std::string expected = std::string("/bin/sh") + '\0' + "-c" + '\0';
    EXPECT_EQ(cmdline.rfind(expected, 0), 0u);
    const std::string place = std::to_string(getpid()) + '\0' + "10" + '\0' + "20" + '\0' + "500" + '\0' + "1200" + '\0';
    ASSERT_GE(cmdline.size(), place.size());
    EXPECT_EQ(cmdline.substr(cmdline.size() - place.size()), place);
    // The words came as data, each part ended by a NUL, and nothing of them ran.
    EXPECT_EQ(readWhole(kept), words.title + '\0' + words.message + '\0' + words.button + '\0');
    EXPECT_FALSE(std::ifstream(std::string(dir) + "/ran").good());

    std::future<void> waitReturned = returned.get_future();
    EXPECT_EQ(waitReturned.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "a box waits for its button";
    engine::Alerts::closeAll();
    const bool ended = waitReturned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the box outlives its window";
    if (!ended)
        kill(-box, SIGKILL);
    presenter.join();
    EXPECT_EQ(engine::Alerts::openBoxes(), 0u);
    for (pid_t member : members)
        EXPECT_TRUE(endsWithin(member, std::chrono::seconds(20))) << "process " << member << " of the box";
    engine::Alerts::setBoxProgram({});
    engine::Alerts::setBoxPlace(0, 0, 0, 0);
    std::remove(kept.c_str());
    rmdir(dir);
}

// When the window goes, its boxes go first: closing returns only once every wait for a box has
// returned (so nothing of a box runs on while the game ends), and no box is started after it
// until a window presents boxes again.
TEST(Alerts, ClosingReturnsOnceEveryBoxHasEndedAndStartsNoMore)
{
    engine::Alerts::setBoxProgram({"/bin/sh", "-c", "cat > /dev/null; sleep 600 & wait"});
    engine::Alerts::setBoxPlace(0, 0, 500, 1200);
    std::vector<std::future<void>> returned;
    std::vector<std::thread> presenters;
    for (int i = 0; i < 3; ++i) {
        auto done = std::make_shared<std::promise<void>>();
        returned.push_back(done->get_future());
        presenters.emplace_back([done, i] {
            engine::Alerts::runBox({"T", "box " + std::to_string(i), "OK"});
            done->set_value();
        });
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine::Alerts::openBoxes() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(engine::Alerts::openBoxes(), 3u);
    const std::vector<pid_t> boxes = engine::Alerts::boxProcesses();

    engine::Alerts::closeAll();
    // Read at once: every wait has reaped its box and let go of the record of it.
    EXPECT_EQ(engine::Alerts::openBoxes(), 0u) << "a box's wait outlives closing";
    for (pid_t box : boxes)
        EXPECT_TRUE(processEnded(box));
    for (std::future<void>& r : returned)
        EXPECT_EQ(r.wait_for(std::chrono::seconds(20)), std::future_status::ready);

    // Closed: a box asked for now is not started.
    std::future<void> late = std::async(std::launch::async, [] { engine::Alerts::runBox({"T", "late", "OK"}); });
    const bool lateReturned = late.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(lateReturned) << "a box was started after its window went";
    EXPECT_EQ(engine::Alerts::openBoxes(), 0u);
    if (!lateReturned)
        engine::Alerts::closeAll();
    late.wait();
    for (std::thread& t : presenters)
        t.join();
    engine::Alerts::setBoxProgram({});
    engine::Alerts::setBoxPlace(0, 0, 0, 0);
}

// Without a box program (tests, and before the game names itself), nothing is started.
TEST(Alerts, WithoutABoxProgramNoBoxIsStarted)
{
    engine::Alerts::setBoxProgram({});
    engine::Alerts::runBox({"T", "M", "B"});
    EXPECT_EQ(engine::Alerts::openBoxes(), 0u);
}

TEST(LocalAnalytics, KeyIsNeverLoggedAndEventsAreKept)
{
    const std::string key = "0123456789abcdef01234567";
    engine::LocalAnalytics analytics;
    testing::internal::CaptureStdout();
    analytics.start(key);
    analytics.setAppVersion("1.0");
    analytics.logEvent("Classic_Start");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find(key), std::string::npos);
    EXPECT_NE(out.find("Classic_Start"), std::string::npos);
    EXPECT_TRUE(analytics.isStarted());
    EXPECT_EQ(analytics.appVersion(), "1.0");
    EXPECT_EQ(analytics.events(), (std::vector<std::string>{"Classic_Start"}));

    engine::LocalAnalytics keyless;
    keyless.start("");
    EXPECT_FALSE(keyless.isStarted());
}

TEST(LocalAnalytics, KeepsOnlyTheMostRecentEvents)
{
    engine::LocalAnalytics analytics;
    testing::internal::CaptureStdout();
    analytics.logEvent("event_0");
    // Its storage is taken whole with the first event: a long session does not grow it.
    const std::string* storage = analytics.events().data();
    for (int i = 1; i < 300; ++i)
        analytics.logEvent("event_" + std::to_string(i));
    testing::internal::GetCapturedStdout();
    const std::vector<std::string>& events = analytics.events();
    EXPECT_EQ(events.data(), storage);
    ASSERT_EQ(events.size(), engine::LocalAnalytics::MAX_KEPT_EVENTS);
    EXPECT_EQ(events.front(), "event_" + std::to_string(300 - engine::LocalAnalytics::MAX_KEPT_EVENTS));
    EXPECT_EQ(events.back(), "event_299");
    for (size_t i = 1; i < events.size(); ++i)
        ASSERT_EQ(events[i], "event_" + std::to_string(300 - engine::LocalAnalytics::MAX_KEPT_EVENTS + i));
}

} // namespace
