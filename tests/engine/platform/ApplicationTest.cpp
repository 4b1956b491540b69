/*
 * Tests the platform Application layer on a TestApplication fixture whose construction registers
 * it as the shared instance. SetUp clears the locale environment, so the language tests see only
 * the LANG they set. Opening URLs and showing alerts go through replaceable hooks. Each test that
 * installs a hook resets it to nullptr at the end, so later tests get the default behaviour back.
 */
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <cstring>

#include "engine/platform/Alert.h"
#include "engine/platform/Locale.h"
#include "engine/platform/PlatformServices.h"
#include "engine/platform/UrlOpener.h"
#include "tests/engine/platform/HeadlessViewFixture.h"

using engine::Application;
using engine::LanguageType;
using platform_test::TestApplication;

namespace {

class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Under POSIX and gettext lookup these variables outrank LANG, so if they were left set
        // they would hide the values the tests give LANG.
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            unsetenv(name);
        engine::PreferredLocale::setOverride("");
    }
    // A member, so it is constructed before SetUp runs and destroyed after each test.
    TestApplication app;
};

TEST_F(ApplicationTest, ConstructingRegistersTheSharedInstance)
{
    EXPECT_EQ(Application::getInstance(), &app);
    EXPECT_EQ(app.getTargetPlatform(), engine::ApplicationProtocol::Platform::OS_IPHONE);
}

TEST_F(ApplicationTest, LanguageCodeIsExactlyTwoLettersOrEnglish)
{
    const std::pair<const char*, const char*> table[] = {
        {"zh_TW.UTF-8", "zh"}, {"nb_NO", "nb"}, {"fil_PH", "en"}, {"C", "en"}, {"x", "en"}, {"de", "de"},
    };
    // The code is the two letters before '_' or '.'. Any other length, as in "fil", "C" or "x",
    // gives "en", so the result is always two characters long.
    for (const auto& [identifier, code] : table) {
        setenv("LANG", identifier, 1);
        const char* got = app.getCurrentLanguageCode();
        EXPECT_STREQ(got, code) << identifier;
        EXPECT_EQ(std::strlen(got), 2u);
    }
    setenv("LANG", "zh-Hant-TW", 1);
    EXPECT_EQ(app.getCurrentLanguage(), LanguageType::CHINESE);
    // "sv" is a valid two-letter code, yet the language type it yields is ENGLISH.
    setenv("LANG", "sv_SE", 1);
    EXPECT_EQ(app.getCurrentLanguage(), LanguageType::ENGLISH);
}

TEST_F(ApplicationTest, FailedLaunchReportsFailureAndStartsNoLoop)
{
    app.launchResult = false;
    // A failed start-up makes run return 1 after exactly one launch attempt, and no DirectorCaller
    // is created.
    EXPECT_EQ(app.run(), 1);
    EXPECT_EQ(app.launches, 1);
    EXPECT_FALSE(engine::DirectorCaller::hasSharedInstance());
}

TEST_F(ApplicationTest, LaunchWithoutAGLViewReportsFailure)
{
    // The game's start-up succeeded, but there is nothing to draw on.
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.run(), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("no OpenGL ES 2.0 context"), std::string::npos) << out;
    // This run did create a director, so ending it and running one loop pass tears it down before
    // the next test.
    engine::Director::getInstance()->end();
    engine::Director::getInstance()->mainLoop();
}

TEST_F(ApplicationTest, OpenUrlOpensOnlyWebLinks)
{
    std::vector<std::string> opened;
    engine::UrlOpener::setLauncher([&](const std::vector<std::string>& argv) {
        // The launcher gets an argument vector whose second entry is the URL. A non-web scheme
        // never reaches it, so only one URL is recorded.
        opened.push_back(argv.at(1));
        return true;
    });
    EXPECT_TRUE(app.openURL("https://example.com/page"));
    EXPECT_FALSE(app.openURL("sms:123"));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/page"}));
    engine::UrlOpener::setLauncher(nullptr);
}

TEST_F(ApplicationTest, AnAlertNeverHoldsUpTheCaller)
{
    // A presenter that waits for its button until the test presses it, as a message box does.
    std::promise<void> pressed;
    std::shared_future<void> press = pressed.get_future().share();
    std::promise<std::string> presented;
    engine::Alerts::clearRecord();
    engine::Alerts::setPresenter([press, &presented](const engine::AlertRecord& alert) {
        // Blocks the presenter until the test fulfils the promise, so a show call that waited for
        // the box would deadlock here.
        press.wait();
        presented.set_value(alert.message);
    });
    std::future<std::string> shown = presented.get_future();

    engine::Alerts::show("Error Occur", "could not open", "Ok"); // returns with the box still up
    // The alert is already in the record while its presenter is still blocked.
    ASSERT_EQ(engine::Alerts::shown().size(), 1u);
    pressed.set_value();
    EXPECT_EQ(shown.get(), "could not open");
    engine::Alerts::setPresenter(nullptr);
}

TEST_F(ApplicationTest, StorePageThatCannotOpenShowsTheAlertInTheUsersLanguage)
{
    engine::Alerts::clearRecord();
    engine::UrlOpener::setLauncher([](const std::vector<std::string>&) { return false; });
    // The launcher reports failure, so the store page falls back to an alert with the default
    // English text.
    openAppStorePage("123", "https://apps.example.com/app/id123");
    ASSERT_EQ(engine::Alerts::shown().size(), 1u);
    EXPECT_EQ(engine::Alerts::shown()[0].title, "Error Occur");
    EXPECT_EQ(engine::Alerts::shown()[0].button, "Ok");

    setenv("LANG", "zh_CN.UTF-8", 1);
    // With a Chinese LANG the alert's message is in Chinese.
    openAppStorePage("123", "itms-apps://not-a-web-link");
    ASSERT_EQ(engine::Alerts::shown().size(), 2u);
    EXPECT_EQ(engine::Alerts::shown()[1].message, "打开AppStore错误");

    engine::UrlOpener::setLauncher([](const std::vector<std::string>&) { return true; });
    openAppStorePage("123", "https://apps.example.com/app/id123");
    // When the launcher succeeds, no alert is added.
    EXPECT_EQ(engine::Alerts::shown().size(), 2u) << "a page that opened needs no alert";
    engine::UrlOpener::setLauncher(nullptr);
}

TEST_F(ApplicationTest, AppSchemesOtherThanTheWebAreNotInstalled)
{
    engine::UrlOpener::setLauncher([](const std::vector<std::string>&) { return true; });
    // Even with a launcher that accepts everything, only the "https" scheme counts, and a null
    // scheme is false.
    EXPECT_FALSE(canOpenAppScheme("weixin"));
    EXPECT_FALSE(canOpenAppScheme(nullptr));
    EXPECT_TRUE(canOpenAppScheme("https"));
    engine::UrlOpener::setLauncher(nullptr);
}

TEST_F(ApplicationTest, OnlyALoopbackInterfaceIsNoNetwork)
{
    // In a network namespace of its own a child has nothing but a loopback interface.
    const pid_t pid = fork();
    // The child leaves with _exit so that none of the test runner's exit handling runs twice. Exit
    // code 2 means unshare was refused, which skips the test; 0 means the child found no network.
    if (pid == 0) {
        if (unshare(CLONE_NEWNET) != 0)
            _exit(2);
        _exit(isNetworkReachable() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no private network namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "reachable with only a loopback interface";
}

} // namespace
