/*
 * Checks that StringUtils::format follows printf conversions and cuts long output.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/base/StringUtils.h"

using engine::StringUtils::format;

TEST(StringUtilsFormat, FormatsLikePrintf)
{
    EXPECT_EQ(format("<Node | Tag = %d", -1), "<Node | Tag = -1");
    EXPECT_EQ(format("%s:%05.1f|%x", "a", 3.14159, 255u), "a:003.1|ff");
    EXPECT_EQ(format("%s", ""), "");
}

TEST(StringUtilsFormat, OutputLongerThanTheBufferIsCut)
{
    // Output 100 characters past the buffer comes back as its first kFormatBufferSize - 1
    // characters.
    const std::string longText(engine::StringUtils::kFormatBufferSize + 100, 'x');
    const std::string result = format("%s", longText.c_str());
    EXPECT_EQ(result.size(), engine::StringUtils::kFormatBufferSize - 1);
    EXPECT_EQ(result, longText.substr(0, result.size()));
}
