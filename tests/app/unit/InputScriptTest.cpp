/*
 * Checks InputScript::parse and load, which turn a script of one step per line into Step records
 * that carry the kind, the arguments, the line number and the source text. Blank lines and #
 * comments give no steps, and a comment may follow a step except inside a quoted text. A malformed
 * line makes parse return false with a reason that starts with its line number and keeps no steps;
 * NUL bytes and input over 1 MiB are refused with reasons of their own. load puts the file path
 * before the same reason.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/InputScript.h"

namespace {

using Step = InputScript::Step;
using Kind = InputScript::Step::Kind;

// Parses text that must be valid, and fails the calling test with the parser's reason otherwise.
std::vector<Step> parsed(const std::string& text)
{
    std::vector<Step> steps;
    std::string error;
    EXPECT_TRUE(InputScript::parse(text, &steps, &error)) << error;
    return steps;
}

TEST(InputScript, ReadsEveryStepWithItsLineAndSource)
{
    const std::vector<Step> steps = parsed("# a match from the title\n"
                                           "\n"
                                           "timeout 45\n"
                                           "tap 340 568.5\n"
                                           "  tap item 23   # ONLINE\n"
                                           "tap item 1 in MatchOverLayer\n"
                                           "tap node engine::extension::EditBox\n"
                                           "key back\n"
                                           "key return\n"
                                           "text \"hi \\\"there\\\" # not a comment \\\\\"\n"
                                           "wait node GameScene 12.5\n"
                                           "wait gone LoadingOverlay\n"
                                           "wait label \"bob: hello\" 20\n"
                                           "wait log \"Ready to start match!\"\n"
                                           "wait frames 90\n"
                                           "autoplay guest\n"
                                           "echo \"round 1\"\n"
                                           "tap item -3\n"
                                           "quit\n"
                                           "dismiss AdUI\n");
    // Twenty lines give eighteen steps, because the leading comment and the blank line yield none.
    ASSERT_EQ(steps.size(), 18u);
    EXPECT_EQ(steps[0].kind, Kind::Timeout);
    EXPECT_EQ(steps[0].seconds, 45);
    EXPECT_EQ(steps[0].line, 3);
    EXPECT_EQ(steps[1].kind, Kind::Tap);
    EXPECT_FLOAT_EQ(steps[1].x, 340);
    EXPECT_FLOAT_EQ(steps[1].y, 568.5f);
    EXPECT_EQ(steps[2].kind, Kind::TapItem);
    EXPECT_EQ(steps[2].tag, 23);
    EXPECT_EQ(steps[2].name, "");
    EXPECT_EQ(steps[2].line, 5);
    // The source keeps the step as written, trailing comment included, with only the leading
    // indentation removed.
    EXPECT_EQ(steps[2].source, "tap item 23   # ONLINE");
    EXPECT_EQ(steps[3].tag, 1);
    EXPECT_EQ(steps[3].name, "MatchOverLayer");
    EXPECT_EQ(steps[4].kind, Kind::TapNode);
    EXPECT_EQ(steps[4].name, "engine::extension::EditBox");
    EXPECT_EQ(steps[5].kind, Kind::KeyBack);
    EXPECT_EQ(steps[6].kind, Kind::KeyReturn);
    EXPECT_EQ(steps[7].kind, Kind::Text);
    // Inside quotes a backslash and quote become a quote, a double backslash becomes one
    // backslash, and # is plain text.
    EXPECT_EQ(steps[7].text, "hi \"there\" # not a comment \\");
    EXPECT_EQ(steps[8].kind, Kind::WaitNode);
    EXPECT_EQ(steps[8].name, "GameScene");
    // A trailing number after the class is that wait's own limit in seconds.
    EXPECT_EQ(steps[8].seconds, 12.5);
    EXPECT_EQ(steps[9].kind, Kind::WaitGone);
    EXPECT_EQ(steps[9].seconds, -1) << "no limit of its own: the script's";
    EXPECT_EQ(steps[10].kind, Kind::WaitLabel);
    EXPECT_EQ(steps[10].text, "bob: hello");
    EXPECT_EQ(steps[11].kind, Kind::WaitLog);
    EXPECT_EQ(steps[11].text, "Ready to start match!");
    EXPECT_EQ(steps[12].kind, Kind::WaitFrames);
    EXPECT_EQ(steps[12].frames, 90);
    EXPECT_EQ(steps[13].kind, Kind::Autoplay);
    // autoplay takes one of on, off, host or guest; guest maps to Step::Autoplay::Guest.
    EXPECT_EQ(steps[13].autoplay, Step::Autoplay::Guest);
    EXPECT_EQ(steps[14].kind, Kind::Echo);
    EXPECT_EQ(steps[14].text, "round 1");
    // Negative tags are accepted.
    EXPECT_EQ(steps[15].tag, -3);
    EXPECT_EQ(steps[16].kind, Kind::Quit);
    EXPECT_EQ(steps[16].line, 19);
    EXPECT_EQ(steps[17].kind, Kind::Dismiss);
    EXPECT_EQ(steps[17].name, "AdUI");
}

TEST(InputScript, AnEmptyScriptOrCommentsAloneHaveNoSteps)
{
    EXPECT_TRUE(parsed("").empty());
    // Tabs, spaces and a CRLF ending count as blank as well.
    EXPECT_TRUE(parsed("# nothing\n   \n\t# more\r\n").empty());
}

// Every malformed line is refused with its line number and a reason, and no steps are kept.
TEST(InputScript, MalformedLinesNameTheirLine)
{
    struct Case
    {
        const char* line;
        const char* reason;
    };
    // Numbers must be plain decimals within a bound: an exponent, nan, hex or 1000000 is refused
    // as a coordinate, and 99999999999 as a tag.
    const Case cases[] = {
        {"jump 3", "unknown step 'jump'"},
        {"tap", "write: tap X Y"},
        {"tap 10", "write: tap X Y"},
        {"tap 10 20 30", "write: tap X Y"},
        {"tap x 20", "write: tap X Y"},
        {"tap 1e3 20", "write: tap X Y"},
        {"tap nan 20", "write: tap X Y"},
        {"tap 0x10 20", "write: tap X Y"},
        {"tap 1000000 20", "write: tap X Y"},
        {"tap item", "write: tap item TAG"},
        {"tap item one", "the tag must be a whole number"},
        {"tap item 99999999999", "the tag must be a whole number"},
        {"tap item 1 in", "write: tap item TAG"},
        {"tap item 1 on Layer", "write: tap item TAG"},
        {"tap item 1 in \"Match Over\"", "is not a class name"},
        {"tap node", "write: tap node CLASS"},
        {"tap node a-b", "write: tap node CLASS"},
        {"key", "write: key back or key return"},
        {"key home", "write: key back or key return"},
        {"text", "write: text \"TEXT\""},
        {"text \"\"", "write: text \"TEXT\""},
        {"text a b", "write: text \"TEXT\""},
        {"text \"open", "a quoted text is not closed"},
        {"text \"bad \\n escape\"", "only \\\" and \\\\ may follow a backslash"},
        {"text ab\"c\"", "a quote inside a word"},
        {"wait", "write: wait node|gone|label|log|frames"},
        {"wait node", "write: wait node|gone|label|log|frames"},
        {"wait soon 3", "unknown wait 'soon'"},
        {"wait node Game.Scene", "is not a class name"},
        {"wait node GameScene 0", "the limit must be a number of seconds above 0"},
        {"wait node GameScene -5", "the limit must be a number of seconds above 0"},
        {"wait node GameScene 100000", "the limit must be a number of seconds above 0"},
        {"wait node GameScene 5 6", "the limit must be a number of seconds above 0"},
        {"wait label \"\"", "the text to wait for is empty"},
        {"wait log \"x\" soon", "the limit must be a number of seconds above 0"},
        {"wait frames 0", "write: wait frames N"},
        {"wait frames -1", "write: wait frames N"},
        {"wait frames 2.5", "write: wait frames N"},
        {"wait frames 1 2", "write: wait frames N"},
        {"timeout", "write: timeout SECONDS"},
        {"timeout 0", "write: timeout SECONDS"},
        {"autoplay", "write: autoplay on, off, host or guest"},
        {"autoplay maybe", "write: autoplay on, off, host or guest"},
        {"echo", "write: echo \"TEXT\""},
        {"dismiss", "write: dismiss CLASS"},
        {"dismiss AdUI now", "write: dismiss CLASS"},
        {"quit now", "quit takes nothing"},
        {"\"tap\" 1 2", "a step starts with a word"},
    };
    for (const Case& c : cases) {
        std::vector<Step> steps;
        std::string error;
        const std::string text = "wait frames 1\n# fine so far\n" + std::string(c.line) + "\nquit\n";
        EXPECT_FALSE(InputScript::parse(text, &steps, &error)) << c.line;
        // rfind at position 0 checks that the reason begins with the line number.
        EXPECT_EQ(error.rfind("line 3: ", 0), 0u) << c.line << " -> " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " -> " << error;
        EXPECT_TRUE(steps.empty()) << c.line;
    }
}

TEST(InputScript, BinaryOrHugeInputIsRefusedWithoutReadingItAsSteps)
{
    std::vector<Step> steps;
    std::string error;
    // The length 11 is passed explicitly because the string holds a NUL that a plain C string
    // would stop at: 8 bytes for the first line with its newline, then three more.
    EXPECT_FALSE(InputScript::parse(std::string("tap 1 2\n\0\x01\xff", 11), &steps, &error));
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
    // 2 << 20 is 2,097,152 bytes, twice the 1 MiB limit, and it is refused by size even though
    // every byte is a comment.
    EXPECT_FALSE(InputScript::parse(std::string(2 << 20, '#'), &steps, &error));
    EXPECT_NE(error.find("1 MiB"), std::string::npos) << error;
    // Bytes that are not text at all still get a line-numbered answer, never a crash.
    EXPECT_FALSE(InputScript::parse("\xff\xfe\x80 \x01\n", &steps, &error));
    // Such bytes are read as a first word that names no step.
    EXPECT_EQ(error.rfind("line 1: unknown step", 0), 0u) << error;
}

TEST(InputScript, LoadNamesTheFileItCannotReadOrParse)
{
    std::vector<Step> steps;
    std::string error;
    // A file that cannot be opened is reported with its path.
    EXPECT_FALSE(InputScript::load("/nonexistent/dir/script.txt", &steps, &error));
    EXPECT_NE(error.find("/nonexistent/dir/script.txt"), std::string::npos) << error;

    char path[] = "/tmp/inputscriptXXXXXX";
    // mkstemp replaces the XXXXXX in place, so path then names the file it created.
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = ::fdopen(fd, "w");
    std::fputs("wait node TitleMenu\ntap item\n", file);
    std::fclose(file);
    EXPECT_FALSE(InputScript::load(path, &steps, &error));
    // A parse error from a file is the path followed by the same line-numbered reason parse gives;
    // the reason for a bare tap item also shows the optional in CLASS form.
    EXPECT_EQ(error, std::string(path) + ": line 2: write: tap item TAG [in CLASS]");
    // The same file, rewritten with a valid tag, now loads its two steps.
    file = std::fopen(path, "w");
    std::fputs("wait node TitleMenu\ntap item 23\n", file);
    std::fclose(file);
    EXPECT_TRUE(InputScript::load(path, &steps, &error)) << error;
    EXPECT_EQ(steps.size(), 2u);
    std::remove(path);
}

} // namespace
