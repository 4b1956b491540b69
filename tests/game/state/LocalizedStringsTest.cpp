/*
 * Checks three pieces of the string handling: formatPlaceholders, which names the kinds of
 * argument a printf format reads; LocalizedStrings::replaceAll; and LocalizedStrings itself,
 * loaded from plist lists. StringsFixture writes an English and a Chinese list into a per-process
 * temporary folder, builds a GameStateFixture for the chosen language and points the resource root
 * at that folder. The tests call getInstance only after that setup. The tests pin which values
 * getString returns: unescaped line breaks, empty text for missing keys, and a translation whose
 * placeholders do not match its callers' arguments falling back to English or to empty text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/state/FormatCheck.h"
#include "game/state/LocalizedStrings.h"
#include "tests/game/GameTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Each case lists one letter per argument: f for floating kinds (f, g), d for ints (d, i), s for
// strings, none for %%. Flags, width and precision are skipped, so "%-8.2f|%5d" gives "fd". A
// result of "?" alone marks anything unreadable: %n, %x, a * width, or a trailing lone %.
TEST(FormatCheck, ReadsWhatPrintfWouldRead)
{
    struct Case
    {
        const char* format;
        const char* kinds;
    };
    const Case cases[] = {
        {"BEST: %.3f", "f"},     {"%s: %d", "sd"},      {"100%% %s", "s"},  {"%-8.2f|%5d", "fd"},
        {"plain", ""},           {"%n", "?"},           {"%x", "?"},        {"%*d", "?"},
        {"ends with %", "?"},    {"%i and %g", "df"},   {"%s%%%s", "ss"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPlaceholders(c.format), c.kinds) << c.format;
}

// Replacing X by XX in "aXbX" gives "aXXbXX". If the scan resumed at the inserted text, each XX
// would match again and grow without end. An empty pattern leaves the text unchanged.
TEST(LocalizedStringsReplace, NeverRescansWhatItInserted)
{
    std::string text = "aXbX";
    LocalizedStrings::replaceAll(text, "X", "XX");
    EXPECT_EQ(text, "aXXbXX");
    std::string none = "abc";
    LocalizedStrings::replaceAll(none, "", "z");
    EXPECT_EQ(none, "abc");
}

// A resource folder with hand-made string lists beside the real bundle's.
class StringsFixture : public ::testing::Test
{
protected:
    void write(const std::string& language)
    {
        // The process id in the folder name keeps test processes that run side by side from
        // sharing one folder.
        root = fs::temp_directory_path() / ("strings-" + std::to_string(::getpid()));
        fs::create_directories(root / "cfgs");
        const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        std::ofstream(root / "cfgs" / "string_en.plist")
            << head
            << "<key>Line</key><string>a\\nb</string>\n"
               "<key>Lone</key><string>a\\b</string>\n"
               "<key>BEST SCORE</key><string>BEST: %.3f</string>\n"
               "<key>Unlock Message</key><string>Survive %.0f seconds in %s.</string>\n"
               "<key>WIN: LOSE:</key><string>WIN %d LOSE %s</string>\n"
               "</dict>\n</plist>\n";
        std::ofstream(root / "cfgs" / "string_cn.plist")
            << head
            << "<key>BEST SCORE</key><string>最佳 %s</string>\n"
               "<key>Unlock Message</key><string>%s 中 %.0f 秒</string>\n"
               "<key>WIN: LOSE:</key><string>胜 %d 负 %d</string>\n"
               "<key>ModeUnlocked</key><string>%s %n</string>\n"
               "</dict>\n</plist>\n";
        fixture = std::make_unique<game_test::GameStateFixture>(language);
        engine::FileUtilsLinux::setResourceRootOverride(root.string());
    }
    void TearDown() override
    {
        // The state fixture is reset before its resource folder is removed.
        fixture.reset();
        fs::remove_all(root);
    }
    fs::path root;
    std::unique_ptr<game_test::GameStateFixture> fixture;
};

TEST_F(StringsFixture, LineBreaksAndMissingKeys)
{
    write("en");
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    EXPECT_EQ(strings->getString("Line"), "a\nb");
    // Only the \n escape is turned into a line break; any other backslash stays as written.
    EXPECT_EQ(strings->getString("Lone"), "a\\b");
    EXPECT_EQ(strings->getString("Missing"), "");
    EXPECT_EQ(strings->getString(nullptr), "");
    EXPECT_EQ(strings->getString("BEST SCORE"), "BEST: %.3f");
    EXPECT_EQ(strings->getString("Unlock Message"), "Survive %.0f seconds in %s.");
    // An English format that does not take its callers' ints is not used as a format at all.
    EXPECT_EQ(strings->getString("WIN: LOSE:"), "");
}

TEST_F(StringsFixture, AChineseTranslationThatDoesNotFitItsCallersFallsBackToEnglish)
{
    write("zh_CN");
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    EXPECT_EQ(strings->getString("BEST SCORE"), "BEST: %.3f");   // %s where a double is passed
    EXPECT_EQ(strings->getString("Unlock Message"), "%s 中 %.0f 秒"); // name first is right here
    // Both arguments are ints here, so the translation is kept even though the English entry
    // differs. The check is made against what the callers pass, not against the English text.
    EXPECT_EQ(strings->getString("WIN: LOSE:"), "胜 %d 负 %d");
    // No English text to fall back on, and %n must never reach printf.
    EXPECT_EQ(strings->getString("ModeUnlocked"), "");
}

TEST(LocalizedStringsBundle, TheShippedListsLoadInBothLanguages)
{
    // destroyInstance at the end of each pass makes the next language load its own list instead of
    // reusing the singleton.
    for (const char* language : {"en", "zh_CN"}) {
        game_test::GameStateFixture fixture(language);
        LocalizedStrings* strings = LocalizedStrings::getInstance();
        EXPECT_FALSE(strings->getString("GAME OVER").empty()) << language;
        const std::string best = strings->getString("BEST SCORE");
        // Each shipped translation of this entry must read exactly one floating argument.
        EXPECT_EQ(formatPlaceholders(best), "f") << language;
        LocalizedStrings::destroyInstance();
    }
}

} // namespace
