/*
 * Loads sprite sheets from property lists and PNG files written to a temporary directory, through
 * SpriteFrameCache, on the sprite_test stage. The tests check where each texture is found: next to
 * the list, in the list's textureFileName, or with .png added to a name that has no extension.
 * They also check that a loaded list is not read again, that a failed load can be retried, that a
 * prefetched list is used by its first load, and that a frame given only a file name loads its
 * texture when asked. The sheet_test builders write the lists. cached() finds a texture by its
 * path in the director's texture cache, so comparing pointers shows which file a frame's texture
 * came from.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/director/Director.h"
#include "engine/base/FileUtils.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "tests/engine/2d/SpriteSheetTestSupport.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/InstalledFileUtils.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;
using namespace sheet_test;

namespace {

// Sheets read from disk with their textures, on a real GL view.
class SpriteSheetFileTest : public sprite_test::Stage
{
protected:
    // The stage goes first so the director and GL view exist, and then each test gets its own
    // temporary directory.
    void SetUp() override
    {
        Stage::SetUp();
        dir = engine_test::TestEnvironment::instance().makeTempDir("sheetfiles");
    }

    // A solid, opaque square PNG, 8 by 8 pixels unless another size is given.
    void writeImage(const std::string& path, int size = 8)
    {
        ASSERT_TRUE(sprite_test::writePng(path, size, size, sprite_test::solid(size, size, {10, 20, 30, 255})));
    }

    // One 4 by 4 unrotated frame at the origin. A given metadata list replaces the default one
    // entirely, so a caller adding textureFileName must repeat the format entry.
    static std::string oneFrame(const std::string& name, const std::vector<Entry>& metadata = {{"format", integer(2)}})
    {
        return sheet({{name, frame2("{{0,0},{4,4}}", "{0,0}", "{4,4}", false)}}, metadata);
    }

    static SpriteFrameCache* cache() { return SpriteFrameCache::getInstance(); }
    // Returns the texture the cache holds under that key, or null if nothing was loaded from that
    // path.
    static Texture2D* cached(const std::string& path)
    {
        return Director::getInstance()->getTextureCache()->getTextureForKey(path);
    }

    std::string dir;
};

} // namespace

TEST_F(SpriteSheetFileTest, TextureBesideTheListTakesItsName)
{
    // The metadata names no texture, so the texture is expected at the list's path with .plist
    // replaced by .png.
    file_test::writeFile(dir + "/sheet.plist", oneFrame("a.png"));
    writeImage(dir + "/sheet.png");
    cache()->addSpriteFramesWithFile(dir + "/sheet.plist");
    SpriteFrame* frame = cache()->getSpriteFrameByName("a.png");
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->getTexture(), nullptr);
    EXPECT_EQ(frame->getTexture(), cached(dir + "/sheet.png"));
    EXPECT_TRUE(cache()->isPlistLoaded(dir + "/sheet.plist"));

    // A second load reads nothing: a frame added to the file since is not seen.
    file_test::writeFile(dir + "/sheet.plist", sheet({{"a.png", frame2("{{0,0},{4,4}}", "{0,0}", "{4,4}", false)},
                                                      {"b.png", frame2("{{4,4},{4,4}}", "{0,0}", "{4,4}", false)}},
                                                     {{"format", integer(2)}}));
    // The list is marked as loaded, so this call returns without reading the changed file.
    cache()->addSpriteFramesWithFile(dir + "/sheet.plist");
    EXPECT_EQ(cache()->getSpriteFrameByName("a.png"), frame);
    EXPECT_EQ(cache()->getSpriteFrameByName("b.png"), nullptr);

    // Creating a sprite by frame name goes through the same cache instance that loaded the sheet.
    Sprite* sprite = Sprite::createWithSpriteFrameName("a.png");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->getTexture(), frame->getTexture());
}

// textureFileName is taken relative to the list's own folder: "img/a.png" resolves to
// dir/full/img/a.png and to dir/rel/img/a.png.
TEST_F(SpriteSheetFileTest, TextureNamedInTheMetadataIsFoundBesideTheList)
{
    struct Case
    {
        const char* name;
        std::string plist;      // as given to the cache
        std::string plistFile;  // where it is on disk
        std::string textureFile;
    };
    // Relative names go through the search path, which points at the temporary directory.
    FileUtils::getInstance()->setSearchPaths({dir + "/"});
    const Case cases[] = {
        {"full path", dir + "/full/s.plist", dir + "/full/s.plist", dir + "/full/img/a.png"},
        {"relative name", "rel/s.plist", dir + "/rel/s.plist", dir + "/rel/img/a.png"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own frame name, f0.png and then f1.png, so a frame from one case
        // cannot pass the other case's lookup.
        const std::string frameName = "f" + std::to_string(i++) + ".png";
        file_test::writeFile(c.plistFile, oneFrame(frameName, {{"format", integer(2)}, {"textureFileName", str("img/a.png")}}));
        writeImage(c.textureFile);
        // The relative case gives "rel/s.plist", which the search path turns into dir/rel/s.plist.
        cache()->addSpriteFramesWithFile(c.plist);
        SpriteFrame* frame = cache()->getSpriteFrameByName(frameName);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getTexture(), cached(c.textureFile));
    }
}

// Had a failed load been recorded as loaded, the second load would be skipped, as it is for a good
// sheet, and the frame would stay missing.
TEST_F(SpriteSheetFileTest, FailedLoadsAreNotRememberedAndCanBeRetried)
{
    struct Case
    {
        const char* name;
        // Leaves the sheet in a state that cannot load, then mends it.
        std::function<void(const std::string& base)> breakIt;
        std::function<void(const std::string& base)> mendIt;
    };
    // The three cases are a texture with no list, a list with metadata but no frames, and a good
    // list with no texture.
    const Case cases[] = {
        {"missing list", [&](const std::string& base) { writeImage(base + ".png"); },
         [&](const std::string& base) { file_test::writeFile(base + ".plist", oneFrame(base + "-frame")); }},
        {"list without frames",
         [&](const std::string& base) {
             writeImage(base + ".png");
             file_test::writeFile(base + ".plist", plist(dict({{"metadata", dict({{"format", integer(2)}})}})));
         },
         [&](const std::string& base) { file_test::writeFile(base + ".plist", oneFrame(base + "-frame")); }},
        {"missing texture", [&](const std::string& base) { file_test::writeFile(base + ".plist", oneFrame(base + "-frame")); },
         [&](const std::string& base) { writeImage(base + ".png"); }},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate base per case (retry0, retry1, retry2) keeps one case's files and loaded
        // state out of the next case. Frame names come from the base, for example
        // dir/retry0-frame.
        const std::string base = dir + "/retry" + std::to_string(i++);
        c.breakIt(base);
        cache()->addSpriteFramesWithFile(base + ".plist");
        EXPECT_FALSE(cache()->isPlistLoaded(base + ".plist"));
        EXPECT_EQ(cache()->getSpriteFrameByName(base + "-frame"), nullptr);

        c.mendIt(base);
        cache()->addSpriteFramesWithFile(base + ".plist");
        EXPECT_TRUE(cache()->isPlistLoaded(base + ".plist"));
        EXPECT_NE(cache()->getSpriteFrameByName(base + "-frame"), nullptr);
    }
}

namespace {

// File lookup that counts the property lists read through it, by full path.
class ListCountingFileUtils : public engine_test::InstalledFileUtils<ListCountingFileUtils>
{
public:
    // Counts each read under its full path and then reads the file as usual. A list asked for by
    // name and by full path is therefore counted under one entry.
    engine::ValueMap getValueMapFromFile(const std::string& filename) override
    {
        // std::map::operator[] starts an unseen path at 0, so a path that was never read also
        // reads back as 0 in the checks.
        ++reads[fullPathForFilename(filename)];
        return FileUtilsLinux::getValueMapFromFile(filename);
    }

    std::map<std::string, int> reads;
};

} // namespace

// A list prefetched by name or by full path is read once, on its own thread, and its first load
// takes it without reading the file again; one never taken goes with the cache. A list that
// is not a sheet loads nothing, as it would have read here, and is read again on a retry.
TEST_F(SpriteSheetFileTest, PrefetchedListIsReadAheadOnceAndTakenByItsFirstLoad)
{
    // install() returns null when the counting lookup could not be put in place. The test destroys
    // the FileUtils instance at its end.
    ListCountingFileUtils* files = ListCountingFileUtils::install();
    ASSERT_NE(files, nullptr);
    // Relative names such as "ahead.plist" are found in the temporary directory.
    files->setSearchPaths({dir + "/"});
    file_test::writeFile(dir + "/ahead.plist", oneFrame("ahead-frame"));
    writeImage(dir + "/ahead.png");
    // broken.plist has metadata and a texture beside it but no frames.
    file_test::writeFile(dir + "/broken.plist", plist(dict({{"metadata", dict({{"format", integer(2)}})}})));
    writeImage(dir + "/broken.png");
    // unused.plist gets no texture because it is only prefetched and never loaded.
    file_test::writeFile(dir + "/unused.plist", oneFrame("unused-frame"));

    cache()->prefetchFile("ahead.plist");
    cache()->prefetchFile(dir + "/ahead.plist"); // the same file
    cache()->prefetchFile("missing.plist");      // nothing to read: nothing started
    // The name and the full path are the same file, and the missing list starts nothing, so the
    // count is 1.
    EXPECT_EQ(cache()->getPrefetchedCount(), 1u);
    EXPECT_EQ(cache()->getSpriteFrameByName("ahead-frame"), nullptr) << "no frame before the load";
    // Its caller may ask whether it holds frames before using it; the list is kept for the load.
    EXPECT_TRUE(cache()->prefetchedFileHasFrames("ahead.plist"));
    EXPECT_TRUE(cache()->prefetchedFileHasFrames("missing.plist")) << "not prefetched: read when loaded";
    EXPECT_EQ(cache()->getPrefetchedCount(), 1u);

    cache()->addSpriteFramesWithFile("ahead.plist");
    SpriteFrame* frame = cache()->getSpriteFrameByName("ahead-frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getTexture(), cached(dir + "/ahead.png"));
    EXPECT_TRUE(cache()->isPlistLoaded("ahead.plist"));
    EXPECT_EQ(files->reads[dir + "/ahead.plist"], 0) << "taken from the prefetch, not read again";
    // The load takes the prefetched list out, leaving nothing pending.
    EXPECT_EQ(cache()->getPrefetchedCount(), 0u);
    cache()->prefetchFile("ahead.plist");
    EXPECT_EQ(cache()->getPrefetchedCount(), 0u) << "a loaded sheet is not read again";

    cache()->prefetchFile("broken.plist");
    EXPECT_FALSE(cache()->prefetchedFileHasFrames("broken.plist"));
    cache()->addSpriteFramesWithFile("broken.plist");
    EXPECT_FALSE(cache()->isPlistLoaded("broken.plist"));
    // The failed load also uses the prefetched copy and does not read the file itself.
    EXPECT_EQ(files->reads[dir + "/broken.plist"], 0);
    file_test::writeFile(dir + "/broken.plist", oneFrame("mended-frame"));
    cache()->addSpriteFramesWithFile("broken.plist");
    EXPECT_NE(cache()->getSpriteFrameByName("mended-frame"), nullptr);
    // Nothing was kept for the failed list, so the retry reads the mended file from disk once.
    EXPECT_EQ(files->reads[dir + "/broken.plist"], 1) << "the retry reads the file";

    cache()->prefetchFile("unused.plist");
    // The unused prefetch is still pending when the cache is destroyed.
    EXPECT_EQ(cache()->getPrefetchedCount(), 1u);
    // The cache, with that prefetch, is destroyed before the counting file lookup.
    SpriteFrameCache::destroyInstance();
    engine::FileUtils::destroyInstance();
}

TEST_F(SpriteSheetFileTest, ListNameWithoutExtensionGetsPngAppended)
{
    struct Case
    {
        std::string plist;
        std::string texture;
    };
    // If the extension were cut at the last dot anywhere in the path, "dir/v1.2/sheet" would
    // become "dir/v1.png". The third case shows that a real .plist extension is replaced.
    const Case cases[] = {
        {dir + "/plain", dir + "/plain.png"},
        // A dot in a folder name is no extension.
        {dir + "/v1.2/sheet", dir + "/v1.2/sheet.png"},
        {dir + "/v1.2/other.plist", dir + "/v1.2/other.png"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plist);
        // Frame names n0, n1 and n2 keep the cases apart.
        const std::string frameName = "n" + std::to_string(i++);
        file_test::writeFile(c.plist, oneFrame(frameName));
        writeImage(c.texture);
        cache()->addSpriteFramesWithFile(c.plist);
        SpriteFrame* frame = cache()->getSpriteFrameByName(frameName);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->getTexture(), cached(c.texture));
    }
}

TEST_F(SpriteSheetFileTest, FrameWithOnlyAFileNameLoadsItsTextureOnDemand)
{
    writeImage(dir + "/lazy.png", 16);
    // Made with new rather than create, so it is not in the pool, and the test releases it itself.
    auto* frame = new SpriteFrame();
    frame->initWithTextureFilename(dir + "/lazy.png", Rect(0, 0, 8, 8), false, Point::ZERO, Size(8, 8));
    // Only a file name was given, so the texture is loaded into the texture cache when it is first
    // asked for.
    Texture2D* texture = frame->getTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture, cached(dir + "/lazy.png"));
    // The 8 by 8 rect does not crop the texture: the whole 16-pixel-wide image is loaded.
    EXPECT_EQ(texture->getPixelsWide(), 16);
    // The frame does not keep it: the cache's reference is the only one.
    EXPECT_EQ(texture->getReferenceCount(), 1u);
    frame->release();
}
