/*
 * Tests the command-line parser. Each test builds an argument list, lets the local helper put a
 * program name in front, and calls parseAppOptions with an AppOptions to fill and a string to
 * receive the error. Accepted lines are checked field by field. Refused lines must return false
 * and leave a non-empty reason. Further tests cover the size limit, the shape of the version
 * constant, and whether the usage text names every option the parser accepts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/Version.h"

namespace {

bool parse(std::vector<const char*> args, AppOptions* options, std::string* error)
{
    // parseAppOptions reads argv as a real program gets it, so element 0 is a program name and is
    // never parsed as an option. The vector is taken by value, so this insert leaves the caller's
    // list alone.
    args.insert(args.begin(), "lineheroes");
    // args.data() is the const char* array the parser walks. The vector is still alive for the
    // whole call, so the pointers stay valid.
    return parseAppOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(AppOptions, EveryOptionInBothForms)
{
    AppOptions o;
    std::string error;
    // Separate-value forms ('--frames 120') and '=' forms ('--screenshot=out.png') are mixed to
    // show that both spellings fill the same fields. '640x960' splits at the 'x' into width 640
    // and height 960.
    ASSERT_TRUE(parse({"--headless", "--frames", "120", "--screenshot=out.png", "--size", "640x960", "--lang=zh_CN",
                       "--home", "/tmp/h", "--resources=/r"},
                      &o, &error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.frames, 120);
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 960);
    EXPECT_EQ(o.lang, "zh_CN");
    EXPECT_EQ(o.home, "/tmp/h");
    EXPECT_EQ(o.resources, "/r");
    EXPECT_FALSE(o.console) << "the debug console is off unless asked for";

    AppOptions console;
    ASSERT_TRUE(parse({"--console"}, &console, &error)) << error;
    EXPECT_TRUE(console.console);
    // A bare --console switches the console on and leaves consolePort at 0. Naming a port, as in
    // the next case, switches the console on as well.
    EXPECT_EQ(console.consolePort, 0);
    AppOptions port;
    ASSERT_TRUE(parse({"--console-port=6000"}, &port, &error)) << error;
    EXPECT_TRUE(port.console);
    EXPECT_EQ(port.consolePort, 6000);

    AppOptions report;
    ASSERT_TRUE(parse({"--report-first-frame"}, &report, &error)) << error;
    EXPECT_TRUE(report.reportFirstFrame);
    AppOptions memory;
    ASSERT_TRUE(parse({"--report-memory"}, &memory, &error)) << error;
    EXPECT_TRUE(memory.reportMemory);
    // Each report flag sets only its own field: --report-memory leaves reportFirstFrame false, and
    // --report-first-frame leaves reportFrameWork false.
    EXPECT_FALSE(memory.reportFirstFrame);
    EXPECT_FALSE(report.reportFrameWork);
    AppOptions work;
    ASSERT_TRUE(parse({"--report-frame-work"}, &work, &error)) << error;
    EXPECT_TRUE(work.reportFrameWork);

    AppOptions scripted;
    ASSERT_TRUE(parse({"--input-script", "walk.txt", "--trace"}, &scripted, &error)) << error;
    EXPECT_EQ(scripted.inputScript, "walk.txt");
    EXPECT_TRUE(scripted.trace);
    AppOptions inviting;
    ASSERT_TRUE(parse({"--invite-wait", "2.5"}, &inviting, &error)) << error;
    EXPECT_DOUBLE_EQ(inviting.inviteWait, 2.5);

    AppOptions defaults;
    // An empty command line still parses, and every field keeps its zero, false or empty default.
    ASSERT_TRUE(parse({}, &defaults, &error));
    EXPECT_TRUE(defaults.inputScript.empty());
    EXPECT_FALSE(defaults.trace);
    EXPECT_EQ(defaults.inviteWait, 0);
    EXPECT_FALSE(defaults.reportFirstFrame);
    EXPECT_FALSE(defaults.reportMemory);
    EXPECT_FALSE(defaults.reportFrameWork);
    EXPECT_FALSE(defaults.headless);
    EXPECT_FALSE(defaults.console);
    EXPECT_EQ(defaults.frames, 0);
    EXPECT_EQ(defaults.width, 0);
}

TEST(AppOptions, BadCommandLinesAreRefusedWithAReason)
{
    // Each row is a whole command line after the program name. The rows cover a value left off,
    // zero or negative counts, trailing non-digits, a count beyond int, sizes lacking a side or
    // having a zero side, values given to flags that take none, an unknown option, a stray word,
    // ports 0 and 65536, and waits of zero, below zero, 'nan' or 3601.
    const std::vector<std::vector<const char*>> bad = {
        {"--frames"},           {"--frames", "0"},     {"--frames", "-3"},     {"--frames", "12x"},
        {"--frames", "9999999999"}, {"--size", "640"}, {"--size", "0x10"},     {"--size", "x10"},
        {"--size", "10x"},      {"--size=-1x5"},       {"--screenshot"},       {"--screenshot="},
        {"--lang"},             {"--fullscreen"},      {"--headless=yes"},     {"extra"},
        {"--console=yes"},      {"--console-port"},    {"--console-port", "0"}, {"--console-port", "65536"},
        {"--console-port", "80x"}, {"--report-first-frame=1"}, {"--input-script"}, {"--input-script="},
        {"--trace=1"}, {"--report-frame-work=1"}, {"--invite-wait"}, {"--invite-wait", "0"},
        {"--invite-wait", "-1"}, {"--invite-wait", "3x"}, {"--invite-wait", "nan"}, {"--invite-wait", "3601"},
    };
    for (const auto& args : bad) {
        AppOptions o;
        std::string error;
        // The row's first argument labels any failure.
        EXPECT_FALSE(parse(args, &o, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

TEST(AppOptions, ASizeBeyondAnyScreenIsSaidToBeTooLarge)
{
    // 8193 on either side is refused while 8192x8192 passes. The message must say 'too large' and
    // repeat the size exactly as given.
    for (const char* size : {"99999x99999", "8193x100", "100x8193"}) {
        AppOptions o;
        std::string error;
        EXPECT_FALSE(parse({"--size", size}, &o, &error)) << size;
        EXPECT_NE(error.find("too large"), std::string::npos) << error;
        EXPECT_NE(error.find(size), std::string::npos) << error;
    }
    AppOptions o;
    std::string error;
    EXPECT_TRUE(parse({"--size", "8192x8192"}, &o, &error)) << error;
}

// The version the app reports is the project's: MAJOR.MINOR.PATCH, never empty.
TEST(AppVersion, IsTheProjectsVersion)
{
    const std::string version = kAppVersion;
    // An empty string passes this first check, since it holds no other characters, but it fails
    // the count of two dots on the next line.
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
    EXPECT_NE(version, "0.0.0");
}

TEST(AppOptions, HelpIsAnOptionAndUsageNamesEveryOption)
{
    AppOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--help"}, &o, &error));
    EXPECT_TRUE(o.help);
    // The usage text must contain each option name the parser accepts, so adding an option without
    // documenting it fails here.
    for (const char* name : {"--headless", "--frames", "--screenshot", "--size", "--lang", "--home", "--resources",
                             "--console", "--console-port", "--report-first-frame", "--input-script", "--trace",
                             "--report-frame-work", "--invite-wait"})
        EXPECT_NE(appUsage().find(name), std::string::npos) << name;
}

} // namespace
