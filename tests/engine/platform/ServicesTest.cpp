#include <gtest/gtest.h>

#include <future>
#include <string>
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
