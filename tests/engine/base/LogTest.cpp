#include "engine/base/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& sunkLines()
{
    static std::vector<std::string> lines;
    return lines;
}

void sinkLine(const char* line)
{
    sunkLines().push_back(line);
}

// Captures what one log call writes to standard output and hands to the sink.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sunkLines().clear();
        engine::setLogSink(sinkLine);
    }
    void TearDown() override { engine::setLogSink(nullptr); }

    // What the call writes to standard output.
    template <typename Call>
    static std::string logged(Call call)
    {
        testing::internal::CaptureStdout();
        call();
        return testing::internal::GetCapturedStdout();
    }
};

} // namespace

TEST_F(LogTest, EachLineCarriesThePrefixAndEndsWithANewline)
{
    struct Case
    {
        std::string out;
        std::string line;
    };
    const std::vector<Case> cases = {
        {logged([] { engine::log("%s", ""); }), "\n"},
        {logged([] { engine::log("plain"); }), "plain\n"},
        {logged([] { engine::log("%d-%s-%.2f", 7, "x", 1.5); }), "7-x-1.50\n"},
        // Control characters inside the text are escaped: one call never makes two lines, and
        // a terminal escape never reaches the terminal.
        {logged([] { engine::log("%s", "two\nlines"); }), "two\\nlines\n"},
        {logged([] { engine::log("%s", "forged\nengine: GCHelper: ok"); }), "forged\\nengine: GCHelper: ok\n"},
        {logged([] { engine::log("%s", "red\x1b[31m\r\x7f\x01"); }), "red\\x1b[31m\\x0d\\x7f\\x01\n"},
        {logged([] { engine::log("%s", "tab\tand UTF-8 \xe5\xad\x97"); }), "tab\tand UTF-8 \xe5\xad\x97\n"},
        // A backslash is escaped itself: text that spells an escape never reads as one.
        {logged([] { engine::log("%s", "a\\nb"); }), "a\\\\nb\n"},
        {logged([] { engine::log("%s", "\\x1b \\"); }), "\\\\x1b \\\\\n"},
        // C1 controls (a line end, a terminal escape) are escaped; other two-byte letters pass.
        {logged([] { engine::log("%s", "next\xc2\x85line \xc2\x9b" "31m \xc2\xa0\xc3\xa9"); }),
         "next\\u0085line \\u009b31m \xc2\xa0\xc3\xa9\n"},
        {logged([] { engine::log("%s", "cut \xc2"); }), "cut \xc2\n"},
        // A C1 byte on its own, not part of any letter, is escaped like the other controls;
        // letters whose later bytes fall in that range pass whole.
        {logged([] { engine::log("%s", "lone \x85 and \x9b" "31m"); }), "lone \\x85 and \\x9b31m\n"},
        {logged([] { engine::log("%s", "\xc5\x85 \xe2\x80\xa6 \xf0\x9f\x98\x80"); }),
         "\xc5\x85 \xe2\x80\xa6 \xf0\x9f\x98\x80\n"},
        {logged([] { engine::log("%s", "bad \xe0\x85 \xed\xa0\x80 \xe2\x9b"); }),
         "bad \xe0\\x85 \xed\xa0\\x80 \xe2\\x9b\n"},
    };
    ASSERT_EQ(sunkLines().size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].out, "engine: " + cases[i].line) << i;
        EXPECT_EQ(sunkLines()[i], cases[i].line) << "the sink gets the line without the prefix, " << i;
    }
}

TEST_F(LogTest, LongTextIsCutAt16380CharactersBeforeTheNewline)
{
    for (size_t length : {16379u, 16380u, 16381u, 40000u}) {
        const std::string text(length, 'a');
        const std::string out = logged([&text] { engine::log("%s", text.c_str()); });
        const std::string kept(std::min<size_t>(length, 16380), 'a');
        EXPECT_EQ(out, "engine: " + kept + "\n") << length;
        ASSERT_FALSE(sunkLines().empty());
        EXPECT_EQ(sunkLines().back(), kept + "\n") << length;
    }
}

TEST_F(LogTest, WithoutASinkOnlyStandardOutputGetsTheLine)
{
    engine::setLogSink(nullptr);
    EXPECT_EQ(logged([] { engine::log("quiet"); }), "engine: quiet\n");
    EXPECT_TRUE(sunkLines().empty());
}
