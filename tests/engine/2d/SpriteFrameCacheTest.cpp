/*
 * Checks how the sprite frame cache reads property-list sprite sheets. Each test builds sheet text
 * with the sheet_test helpers and hands it to addSheet, which writes it under a temporary
 * directory and loads it with no texture. The test then looks frames up by name and checks their
 * rectangles, offsets, sizes, rotation and counts. TearDown destroys the cache and pool manager
 * singletons, so the next test's cache() call gets a fresh, empty cache. The cases cover the field
 * layouts of formats 0 to 3, rotation, aliases, duplicate names, malformed input and the content
 * scale factor.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/director/Director.h"
#include "engine/base/FileUtils.h"
#include "tests/engine/2d/SpriteSheetTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;
using namespace sheet_test;

namespace {

class SpriteFrameCacheTest : public ::testing::Test
{
protected:
    // Each test writes its sheet files into the directory made here, which addSheet joins with the
    // file name.
    void SetUp() override { dir = engine_test::TestEnvironment::instance().makeTempDir("sheets"); }
    // Destroying both singletons after every test keeps frames and aliases loaded by one test from
    // being found by the next.
    void TearDown() override
    {
        SpriteFrameCache::destroyInstance();
        PoolManager::destroyInstance();
    }

    // Reads a sheet written to disk into the cache's dictionary path, with no texture.
    void addSheet(const std::string& name, const std::string& xml)
    {
        const std::string path = dir + "/" + name;
        file_test::writeFile(path, xml);
        // The file is parsed back into a value map before the cache sees it. The null texture is
        // why every frame's texture is null, as EveryFormatDescribesTheSameFrame asserts.
        cache()->addSpriteFramesWithDictionary(FileUtils::getInstance()->getValueMapFromFile(path), nullptr);
    }

    static SpriteFrameCache* cache() { return SpriteFrameCache::getInstance(); }

    std::string dir;
};

// The four fields are compared one by one with a float tolerance, so a failure names the exact
// field that differs.
void expectRect(const Rect& actual, const Rect& expected)
{
    EXPECT_FLOAT_EQ(actual.origin.x, expected.origin.x);
    EXPECT_FLOAT_EQ(actual.origin.y, expected.origin.y);
    EXPECT_FLOAT_EQ(actual.size.width, expected.size.width);
    EXPECT_FLOAT_EQ(actual.size.height, expected.size.height);
}

} // namespace

// All four layouts encode the same frame, and each must read back as rect (2, 4, 10, 12) with
// offset (1, -2) and untrimmed size 16 x 18.
TEST_F(SpriteFrameCacheTest, EveryFormatDescribesTheSameFrame)
{
    // Rect (2, 4, 10, 12), offset (1, -2), untrimmed 16 x 18, upright, in each layout.
    const std::string f0 = dict({{"x", real(2)}, {"y", real(4)}, {"width", real(10)}, {"height", real(12)},
                                 {"offsetX", real(1)}, {"offsetY", real(-2)}, {"originalWidth", integer(16)},
                                 {"originalHeight", integer(18)}});
    const std::string f1 = dict({{"frame", str("{{2,4},{10,12}}")}, {"offset", str("{1,-2}")},
                                 {"sourceSize", str("{16,18}")}});
    const std::string f2 = frame2("{{2,4},{10,12}}", "{1,-2}", "{16,18}", false);
    // The texture rectangle's size of 99 x 99 is deliberately unlike the expected 10 x 12. Passing
    // shows format 3 takes only the origin from textureRect and the size from spriteSize.
    const std::string f3 = dict({{"spriteSize", str("{10,12}")}, {"spriteOffset", str("{1,-2}")},
                                 {"spriteSourceSize", str("{16,18}")}, {"textureRect", str("{{2,4},{99,99}}")},
                                 {"textureRotated", boolean(false)}});
    const std::string frames[] = {f0, f1, f2, f3};

    // Each format gets its own file and frame name, so all four frames stay in the cache and the
    // final count is 4.
    for (int format = 0; format <= 3; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string name = "f" + std::to_string(format) + ".png";
        addSheet("s" + std::to_string(format) + ".plist",
                 sheet({{name, frames[format]}}, {{"format", integer(format)}}));
        SpriteFrame* frame = cache()->getSpriteFrameByName(name);
        ASSERT_NE(frame, nullptr);
        expectRect(frame->getRectInPixels(), Rect(2, 4, 10, 12));
        // The point and pixel rectangles are expected to match here, which holds at a content
        // scale factor of 1.
        expectRect(frame->getRect(), Rect(2, 4, 10, 12));
        EXPECT_FALSE(frame->isRotated());
        EXPECT_TRUE(frame->getOffsetInPixels().equals(Point(1, -2)));
        EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(Size(16, 18)));
        EXPECT_EQ(frame->getTexture(), nullptr);
    }
    EXPECT_EQ(cache()->getSpriteFrameCount(), 4u);
}

TEST_F(SpriteFrameCacheTest, SheetWithoutMetadataIsFormatZero)
{
    // With no metadata map the sheet is read as format 0. The frame gives only width and height,
    // so x and y come back as 0.
    addSheet("plain.plist", sheet({{"a.png", dict({{"width", real(5)}, {"height", real(6)}})}}));
    SpriteFrame* frame = cache()->getSpriteFrameByName("a.png");
    ASSERT_NE(frame, nullptr);
    expectRect(frame->getRectInPixels(), Rect(0, 0, 5, 6));
}

// Only formats 2 and 3 are expected to read a rotation flag. Format 1 must ignore a rotated key
// even when it is set to true.
TEST_F(SpriteFrameCacheTest, RotatedFlagIsReadOnlyWhereTheFormatHasOne)
{
    struct Case
    {
        const char* name;
        int format;
        std::string frame;
        bool rotated;
    };
    const std::string rect = "{{0,0},{10,20}}";
    const Case cases[] = {
        {"format 2 rotated", 2, frame2(rect, "{0,0}", "{10,20}", true), true},
        {"format 2 not rotated", 2, frame2(rect, "{0,0}", "{10,20}", false), false},
        // An absent key is false, not the null value's "true".
        {"format 2 without the key", 2, dict({{"frame", str(rect)}}), false},
        {"format 2 string \"false\"", 2, dict({{"frame", str(rect)}, {"rotated", str("false")}}), false},
        {"format 1 ignores the key", 1, frame2(rect, "{0,0}", "{10,20}", true), false},
        {"format 3 rotated", 3,
         dict({{"spriteSize", str("{10,20}")}, {"textureRect", str(rect)}, {"textureRotated", boolean(true)}}), true},
        {"format 3 without the key", 3, dict({{"spriteSize", str("{10,20}")}, {"textureRect", str(rect)}}), false},
    };
    // The counter gives every case its own sheet and frame name. Without it, an earlier case's
    // frame would keep the name, because the first sheet to name a frame wins.
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "r" + std::to_string(i) + ".png";
        addSheet("r" + std::to_string(i++) + ".plist", sheet({{name, c.frame}}, {{"format", integer(c.format)}}));
        SpriteFrame* frame = cache()->getSpriteFrameByName(name);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->isRotated(), c.rotated);
        // A rotated rectangle is kept as stored: width and height as in the sheet.
        expectRect(frame->getRectInPixels(), Rect(0, 0, 10, 20));
    }
}

// Original sizes of -40 and -12 are expected to come back as 40 x 12, their absolute values.
TEST_F(SpriteFrameCacheTest, NegativeUntrimmedSizesInFormatZeroAreTakenAbsolutely)
{
    addSheet("neg.plist", sheet({{"n.png", dict({{"width", real(40)}, {"height", real(10)},
                                                 {"originalWidth", integer(-40)},
                                                 {"originalHeight", integer(-12)}})}}));
    SpriteFrame* frame = cache()->getSpriteFrameByName("n.png");
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(Size(40, 12)));
}

// a.png claims aliases b and c, then d.png claims c again. That leaves two distinct alias texts, b
// and c, hence the expected count of 2.
TEST_F(SpriteFrameCacheTest, AliasesFindTheirFrameAndUnknownNamesInsertNothing)
{
    const std::string a = dict({{"spriteSize", str("{4,4}")}, {"textureRect", str("{{1,1},{4,4}}")},
                                {"aliases", array({str("b"), str("c")})}});
    const std::string d = dict({{"spriteSize", str("{2,2}")}, {"textureRect", str("{{8,8},{2,2}}")},
                                {"aliases", array({str("c")})}});
    addSheet("aliases.plist", sheet({{"a.png", a}}, {{"format", integer(3)}}));
    addSheet("aliases2.plist", sheet({{"d.png", d}}, {{"format", integer(3)}}));

    SpriteFrame* frameA = cache()->getSpriteFrameByName("a.png");
    ASSERT_NE(frameA, nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("b"), frameA);
    // A later alias of the same text takes it over.
    EXPECT_EQ(cache()->getSpriteFrameByName("c"), cache()->getSpriteFrameByName("d.png"));

    // Looking up an unknown name twice must leave the alias count unchanged, so a miss adds no
    // alias entry.
    const size_t aliases = cache()->getAliasCount();
    EXPECT_EQ(aliases, 2u);
    EXPECT_EQ(cache()->getSpriteFrameByName("nothing"), nullptr);
    EXPECT_EQ(cache()->getSpriteFrameByName("nothing"), nullptr);
    EXPECT_EQ(cache()->getAliasCount(), aliases);
}

// The second sheet's x.png at (5, 5) is dropped, and the first frame keeps its rect (0, 0, 1, 1).
// The new y.png from the same sheet is still added.
TEST_F(SpriteFrameCacheTest, FirstSheetToNameAFrameKeepsIt)
{
    addSheet("one.plist", sheet({{"x.png", frame2("{{0,0},{1,1}}", "{0,0}", "{1,1}", false)}},
                                {{"format", integer(2)}}));
    SpriteFrame* first = cache()->getSpriteFrameByName("x.png");
    addSheet("two.plist", sheet({{"x.png", frame2("{{5,5},{2,2}}", "{0,0}", "{2,2}", false)},
                                 {"y.png", frame2("{{5,5},{2,2}}", "{0,0}", "{2,2}", false)}},
                                {{"format", integer(2)}}));
    EXPECT_EQ(cache()->getSpriteFrameByName("x.png"), first);
    expectRect(first->getRectInPixels(), Rect(0, 0, 1, 1));
    EXPECT_NE(cache()->getSpriteFrameByName("y.png"), nullptr);
}

TEST_F(SpriteFrameCacheTest, MalformedSheetsAddNothingAndDoNotCrash)
{
    struct Case
    {
        const char* name;
        std::string xml;
    };
    // Each case must leave the frame count at 0: an unknown or negative format, a frames entry or
    // frame that is a string, a missing frames map, text that is not a property list, and an empty
    // file.
    const Case cases[] = {
        {"unknown format", sheet({{"u.png", frame2("{{0,0},{1,1}}", "{0,0}", "{1,1}", false)}},
                                 {{"format", integer(4)}})},
        {"negative format", sheet({{"u.png", frame2("{{0,0},{1,1}}", "{0,0}", "{1,1}", false)}},
                                  {{"format", integer(-1)}})},
        {"frames is a string", plist(dict({{"frames", str("nope")}}))},
        {"frame is a string", sheet({{"u.png", str("nope")}}, {{"format", integer(2)}})},
        {"no frames", plist(dict({{"metadata", dict({{"format", integer(2)}})}}))},
        {"not a property list", "garbage <dict"},
        {"empty file", ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every bad case gets its own file, and the count is checked after each one, so a single
        // case that added frames would be caught.
        addSheet("bad" + std::to_string(i++) + ".plist", c.xml);
        EXPECT_EQ(cache()->getSpriteFrameCount(), 0u);
    }

    // Malformed rectangle text reads as zero.
    addSheet("zero.plist", sheet({{"z.png", frame2("{{0,0}{1,1}", "{,}", "x", false)}}, {{"format", integer(2)}}));
    // The frame text here lacks a comma between its pairs, and its offset and size are malformed
    // too. The frame is still added, and its rectangle reads as all zeros.
    SpriteFrame* frame = cache()->getSpriteFrameByName("z.png");
    ASSERT_NE(frame, nullptr);
    expectRect(frame->getRectInPixels(), Rect::ZERO);
}

// At a factor of 2, pixel values stay as stored while point values are halved. The rect 100 x 50
// becomes 50 x 25, the offset (6, -4) becomes (3, -2) and the size 120 x 60 becomes 60 x 30.
TEST_F(SpriteFrameCacheTest, ContentScaleFactorHalvesPointValues)
{
    Director::getInstance()->setContentScaleFactor(2.0f);
    addSheet("hd.plist", sheet({{"hd.png", frame2("{{0,0},{100,50}}", "{6,-4}", "{120,60}", false)}},
                               {{"format", integer(2)}}));
    SpriteFrame* frame = cache()->getSpriteFrameByName("hd.png");
    ASSERT_NE(frame, nullptr);
    expectRect(frame->getRectInPixels(), Rect(0, 0, 100, 50));
    expectRect(frame->getRect(), Rect(0, 0, 50, 25));
    EXPECT_TRUE(frame->getOffset().equals(Point(3, -2)));
    EXPECT_TRUE(frame->getOriginalSize().equals(Size(60, 30)));
    EXPECT_TRUE(frame->getOriginalSizeInPixels().equals(Size(120, 60)));
}

TEST_F(SpriteFrameCacheTest, DestroyInstanceStartsAFreshCache)
{
    addSheet("s.plist", sheet({{"s.png", frame2("{{0,0},{1,1}}", "{0,0}", "{1,1}", false)}},
                              {{"format", integer(2)}}));
    EXPECT_NE(cache()->getSpriteFrameByName("s.png"), nullptr);
    // Once the instance is destroyed, the next cache() call creates a new cache that no longer
    // holds s.png.
    SpriteFrameCache::destroyInstance();
    EXPECT_EQ(cache()->getSpriteFrameByName("s.png"), nullptr);
}
