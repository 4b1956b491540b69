#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/Alert.h"
#include "engine/platform/Analytics.h"

namespace {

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

// Gone, or a zombie no one has reaped yet: in either case it shows nothing.
bool processEnded(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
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

// A box waits for its button in a process of its own, with a helper process as toolkits start
// one; when the window goes, the box and its helper end and the presenter's wait returns, so
// nothing of the game stays alive behind a box nobody answers.
TEST(Alerts, ABoxEndsWithItsWindowHelpersAndAll)
{
    int ids[2];
    ASSERT_EQ(pipe(ids), 0);
    std::promise<void> returned;
    std::thread presenter([&] {
        engine::Alerts::runBoxProcess([&] {
            const pid_t helper = fork();
            if (helper == 0) {
                pause();
                _exit(0);
            }
            const pid_t both[2] = {getpid(), helper};
            if (write(ids[1], both, sizeof both) != static_cast<ssize_t>(sizeof both))
                _exit(1);
            waitpid(helper, nullptr, 0); // the button is never pressed
            _exit(0);
        });
        returned.set_value();
    });
    pid_t both[2] = {0, 0};
    pollfd ready{ids[0], POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 20000), 1) << "the box never came up";
    ASSERT_EQ(read(ids[0], both, sizeof both), static_cast<ssize_t>(sizeof both));
    EXPECT_EQ(engine::Alerts::openBoxes(), 1u);
    std::future<void> waitReturned = returned.get_future();
    EXPECT_EQ(waitReturned.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "a box waits for its button";

    engine::Alerts::closeAll();
    const bool ended = waitReturned.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the box outlives its window";
    if (!ended) {
        kill(both[1], SIGKILL);
        kill(both[0], SIGKILL);
    }
    presenter.join();
    EXPECT_EQ(engine::Alerts::openBoxes(), 0u);
    EXPECT_TRUE(endsWithin(both[0], std::chrono::seconds(20))) << "the box";
    EXPECT_TRUE(endsWithin(both[1], std::chrono::seconds(20))) << "its helper";
    close(ids[0]);
    close(ids[1]);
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
