/*
 * Tests loading particle effects from property-list files: each test writes a list into a
 * temporary directory with the particle_test helpers, builds a ParticleSystemQuad from its path or
 * from a dictionary, and checks the values read, the texture chosen and the pixels drawn. The
 * fixture builds on the sprite stage, whose scene, step and pixel calls render and sample frames;
 * showAt puts a created system into that scene, and cached looks a key up in the director's
 * texture cache. Embedded images are expected in that cache under the list's own path, and texture
 * files under their full path in the directory, so several tests compare textures by pointer
 * through cached. The cases cover texture files beside the list, compressed embedded image data,
 * what a config name changes, and lists that must fail without leaving anything in the cache.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/2d/Scene.h"
#include "engine/2d/particles/ParticleSystemQuad.h"
#include "engine/base/Log.h"
#include "engine/director/Director.h"
#include "engine/renderer/Texture2D.h"
#include "engine/renderer/TextureCache.h"
#include "tests/engine/2d/particles/ParticleTestSupport.h"
#include "tests/engine/fixtures/SpriteTestSupport.h"
#include "tests/support/TestEnvironment.h"

using namespace engine;
using namespace particle_test;
using sheet_test::integer;
using sheet_test::real;
using sheet_test::str;
using sprite_test::RGBA;

namespace {

// Particle lists read from disk, with their textures from files or embedded in the list.
class ParticleListTest : public sprite_test::Stage
{
protected:
    void SetUp() override
    {
        // The base stage is set up first, and the directory is made after it, before any test body
        // or helper below uses dir.
        Stage::SetUp();
        // Every file the tests write, lists and images alike, goes under this directory, and
        // texture cache keys are built from it.
        dir = engine_test::TestEnvironment::instance().makeTempDir("particles");
    }

    // An opaque 8 x 8 PNG of one colour, as bytes.
    std::string pngBytes(const RGBA& colour)
    {
        // Every call writes the same scratch file and reads it back, so each call overwrites the
        // last image; callers keep only the returned bytes.
        const std::string path = dir + "/scratch.png";
        // EXPECT rather than ASSERT because the helper returns a value: a failed write is recorded
        // and the read still runs.
        EXPECT_TRUE(sprite_test::writePng(path, 8, 8, sprite_test::solid(8, 8, colour)));
        return file_test::readFile(path);
    }

    // A list at dir/name that emits 100 still particles a second, 8 points wide, for a second.
    std::string writeList(const std::string& name, const std::vector<Entry>& extra)
    {
        // Speed 0 keeps particles on the emission point, so the pixel at the system's position
        // shows the texture; size 8 covers that pixel. The test's own entries are appended after
        // these two.
        std::vector<Entry> overrides = {{"speed", real(0)}, {"startParticleSize", real(8)}};
        overrides.insert(overrides.end(), extra.begin(), extra.end());
        const std::string path = dir + "/" + name;
        // The list is written whole each time, so writing the same name again replaces the earlier
        // list on disk.
        file_test::writeFile(path, list(effect(100, 1.0f, overrides)));
        // The full path is returned because it is what create needs and what embedded textures are
        // cached under.
        return path;
    }

    // Adds the system to the scene only when creation succeeded, so a failed load returns null and
    // leaves the scene unchanged.
    ParticleSystemQuad* showAt(const std::string& path, float x, float y)
    {
        ParticleSystemQuad* system = ParticleSystemQuad::create(path);
        if (system) {
            system->setPosition(x, y);
            scene->addChild(system);
        }
        return system;
    }

    // The cache is the director's shared one, so textures made by one create are seen by later
    // creates in the same test.
    static Texture2D* cached(const std::string& key)
    {
        return Director::getInstance()->getTextureCache()->getTextureForKey(key);
    }

    std::string dir;
};

} // namespace

TEST_F(ParticleListTest, ReadsEveryKeyOfAGravityList)
{
    const std::string path = dir + "/gravity.plist";
    file_test::writeFile(path, list({
                                   {"maxParticles", integer(40)},
                                   {"angle", real(90)},
                                   {"angleVariance", real(10)},
                                   {"duration", real(0.5)},
                                   {"blendFuncSource", integer(770)},
                                   {"blendFuncDestination", integer(1)},
                                   {"startColorRed", real(0.25)},
                                   {"startColorVarianceGreen", real(0.5)},
                                   {"finishColorBlue", real(0.75)},
                                   {"finishColorVarianceAlpha", real(0.125)},
                                   {"startParticleSize", real(16)},
                                   {"startParticleSizeVariance", real(2)},
                                   {"finishParticleSize", real(-1)},
                                   {"finishParticleSizeVariance", real(3)},
                                   {"sourcePositionx", real(30)},
                                   {"sourcePositiony", real(40)},
                                   {"sourcePositionVariancex", real(5)},
                                   {"sourcePositionVariancey", real(6)},
                                   {"rotationStart", real(1)},
                                   {"rotationStartVariance", real(2)},
                                   {"rotationEnd", real(3)},
                                   {"rotationEndVariance", real(4)},
                                   {"emitterType", integer(0)},
                                   {"gravityx", real(7)},
                                   {"gravityy", real(-8)},
                                   {"speed", real(80)},
                                   {"speedVariance", real(9)},
                                   {"radialAcceleration", real(10)},
                                   {"radialAccelVariance", real(11)},
                                   {"tangentialAcceleration", real(12)},
                                   {"tangentialAccelVariance", real(13)},
                                   {"rotationIsDir", "<true/>"},
                                   {"particleLifespan", real(0.8)},
                                   {"particleLifespanVariance", real(0.1)},
                                   {"yCoordFlipped", integer(1)},
                               }));
    // Creating from a path both reads the list and records the path, which getPlistFile returns
    // below.
    ParticleSystemQuad* s = ParticleSystemQuad::create(path);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->getTotalParticles(), 40);
    EXPECT_FLOAT_EQ(s->getAngle(), 90);
    EXPECT_FLOAT_EQ(s->getAngleVar(), 10);
    EXPECT_FLOAT_EQ(s->getDuration(), 0.5f);
    // The source 770 with destination 1 is expected to read as the additive blend.
    EXPECT_EQ(s->getBlendFunc(), BlendFunc::ADDITIVE);
    // Channels the list leaves out read as 0, so each colour here has only the one channel that
    // was set.
    EXPECT_EQ(s->getStartColor(), Color4F(0.25f, 0, 0, 0));
    EXPECT_EQ(s->getStartColorVar(), Color4F(0, 0.5f, 0, 0));
    EXPECT_EQ(s->getEndColor(), Color4F(0, 0, 0.75f, 0));
    EXPECT_EQ(s->getEndColorVar(), Color4F(0, 0, 0, 0.125f));
    EXPECT_FLOAT_EQ(s->getStartSize(), 16);
    EXPECT_FLOAT_EQ(s->getStartSizeVar(), 2);
    // A finish size of -1 is kept as written rather than replaced.
    EXPECT_FLOAT_EQ(s->getEndSize(), -1);
    EXPECT_FLOAT_EQ(s->getEndSizeVar(), 3);
    // The source position places the node; the emission centre stays at its origin.
    EXPECT_EQ(s->getPosition().x, 30);
    EXPECT_EQ(s->getPosition().y, 40);
    EXPECT_EQ(s->getSourcePosition().x, 0);
    EXPECT_EQ(s->getPosVar().x, 5);
    EXPECT_EQ(s->getPosVar().y, 6);
    EXPECT_FLOAT_EQ(s->getStartSpin(), 1);
    EXPECT_FLOAT_EQ(s->getStartSpinVar(), 2);
    EXPECT_FLOAT_EQ(s->getEndSpin(), 3);
    EXPECT_FLOAT_EQ(s->getEndSpinVar(), 4);
    EXPECT_EQ(s->getEmitterMode(), ParticleSystem::Mode::GRAVITY);
    EXPECT_EQ(s->getGravity().x, 7);
    EXPECT_EQ(s->getGravity().y, -8);
    EXPECT_FLOAT_EQ(s->getSpeed(), 80);
    EXPECT_FLOAT_EQ(s->getSpeedVar(), 9);
    EXPECT_FLOAT_EQ(s->getRadialAccel(), 10);
    EXPECT_FLOAT_EQ(s->getRadialAccelVar(), 11);
    EXPECT_FLOAT_EQ(s->getTangentialAccel(), 12);
    EXPECT_FLOAT_EQ(s->getTangentialAccelVar(), 13);
    EXPECT_TRUE(s->getRotationIsDir());
    EXPECT_FLOAT_EQ(s->getLife(), 0.8f);
    EXPECT_FLOAT_EQ(s->getLifeVar(), 0.1f);
    // The emission rate is not in the list: it comes from the total over the lifespan, 40 / 0.8 =
    // 50 a second.
    EXPECT_FLOAT_EQ(s->getEmissionRate(), 50.0f);
    // Read only with a config name.
    EXPECT_EQ(s->getYCoordFlipped(), 0);
    EXPECT_EQ(s->getPlistFile(), path);
    // The message explains why a null texture here is expected: the list names no file and holds
    // no image data.
    EXPECT_EQ(s->getTexture(), nullptr) << "no file and no image data: loads without a texture";
}

TEST_F(ParticleListTest, ReadsARadiusListWithConfigNameAsIntegers)
{
    struct Case
    {
        const char* configName;
        float startRadius;
        float endRadius;
        float rotate;
        int flipped;
    };
    // With a config name the radii and the rotation are whole numbers and "yCoordFlipped" is
    // read.
    for (const Case& c : {Case{"", 30.75f, 5.5f, 45.5f, 0}, Case{"fire", 30.0f, 5.0f, 45.0f, 1}}) {
        SCOPED_TRACE(c.configName);
        // Both cases write the same path, so the second case overwrites the first case's list.
        const std::string path = dir + "/radius.plist";
        std::vector<Entry> entries = {
            {"maxParticles", integer(10)},   {"emitterType", integer(1)},     {"maxRadius", real(30.75f)},
            {"maxRadiusVariance", real(2)},  {"minRadius", real(5.5f)},       {"rotatePerSecond", real(45.5f)},
            {"rotatePerSecondVariance", real(3)}, {"particleLifespan", real(1)}, {"blendFuncSource", real(770.9f)},
            {"yCoordFlipped", integer(1)},
        };
        // The empty config name stands for leaving the key out of the list entirely.
        if (*c.configName)
            entries.push_back({"configName", str(c.configName)});
        file_test::writeFile(path, list(entries));
        ParticleSystemQuad* s = ParticleSystemQuad::create(path);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getEmitterMode(), ParticleSystem::Mode::RADIUS);
        EXPECT_FLOAT_EQ(s->getStartRadius(), c.startRadius);
        EXPECT_FLOAT_EQ(s->getStartRadiusVar(), 2);
        EXPECT_FLOAT_EQ(s->getEndRadius(), c.endRadius);
        // No end radius variance is written, so the value read must be 0.
        EXPECT_FLOAT_EQ(s->getEndRadiusVar(), 0) << "absent";
        EXPECT_FLOAT_EQ(s->getRotatePerSecond(), c.rotate);
        EXPECT_FLOAT_EQ(s->getRotatePerSecondVar(), 3);
        EXPECT_EQ(s->getYCoordFlipped(), c.flipped);
        EXPECT_EQ(s->getConfigName(), c.configName);
        // The source was written as 770.9, a real rather than an integer, and must still come out
        // as 770.
        EXPECT_EQ(s->getBlendFunc().src, 770u) << "a number, truncated";
    }
}

TEST_F(ParticleListTest, ConfigNameReversesGravityMovementAndFlipsRadiusParticles)
{
    struct Case
    {
        const char* name;
        std::vector<Entry> extra;
        float xSign; // of the particle's movement from the emission point
        float ySign;
    };
    const std::vector<Case> cases = {
        // Gravity mode: moving right at 60 points a second, but backwards with a config name
        // unless the list says -1.
        {"gravity", {}, 1, 0},
        {"gravity-config", {{"configName", str("c")}}, -1, 0},
        {"gravity-config-flipped", {{"configName", str("c")}, {"yCoordFlipped", integer(1)}}, -1, 0},
        {"gravity-config-minus-one", {{"configName", str("c")}, {"yCoordFlipped", integer(-1)}}, 1, 0},
        // Radius mode at angle 90: the particle starts below the centre; flipped, above it.
        {"radius", {{"emitterType", integer(1)}, {"angle", real(90)}, {"maxRadius", real(10)}}, 0, -1},
        {"radius-config",
         {{"emitterType", integer(1)}, {"angle", real(90)}, {"maxRadius", real(10)}, {"configName", str("c")}},
         0,
         -1},
        {"radius-config-flipped",
         {{"emitterType", integer(1)},
          {"angle", real(90)},
          {"maxRadius", real(10)},
          {"configName", str("c")},
          {"yCoordFlipped", integer(1)}},
         0,
         1},
    };
    // Each case writes its own list file, named after the case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".plist";
        file_test::writeFile(path, list(effect(10, 10.0f, c.extra)));
        ParticleSystemQuad* s = ParticleSystemQuad::create(path);
        ASSERT_NE(s, nullptr);
        // With GROUPED the particle's stored position is its offset from the system, so its sign
        // is the direction of movement from the emission point.
        s->setPositionType(ParticleSystem::PositionType::GROUPED);
        // Adding directly gives exactly one particle at index 0 without depending on emission
        // timing.
        ASSERT_TRUE(s->addParticle());
        // A tenth of a second at 60 points a second moves a gravity particle about 6 points, far
        // beyond the sign threshold.
        s->update(0.1f);
        const Point p = s->getParticles()[0].pos;
        // The 1e-3 dead zone reads float noise on an axis the particle does not move along as 0.
        auto sign = [](float v) { return v > 1e-3f ? 1.0f : v < -1e-3f ? -1.0f : 0.0f; };
        EXPECT_EQ(sign(p.x), c.xSign) << p.x;
        EXPECT_EQ(sign(p.y), c.ySign) << p.y;
    }
}

TEST_F(ParticleListTest, TextureFileBesideTheListLoadsAndDraws)
{
    // A red 8 x 8 image, written once and shared by both cases.
    const std::string png = pngBytes({255, 0, 0, 255});
    file_test::writeFile(dir + "/spark.png", png);
    struct Case
    {
        const char* name;
        std::string textureFileName;
    };
    // A bare name is beside the list; a path saved on another machine keeps only its file name.
    for (const Case& c : {Case{"bare", "spark.png"}, Case{"foreign", "/Users/artist/effects/spark.png"}}) {
        SCOPED_TRACE(c.name);
        // Each case gets its own list, naming the texture either bare or by a path from elsewhere.
        const std::string path = writeList(std::string(c.name) + ".plist", {{"textureFileName", str(c.textureFileName)}});
        ParticleSystemQuad* s = showAt(path, 32, 32);
        ASSERT_NE(s, nullptr);
        // Both spellings must resolve to the same cache entry, keyed by the file's full path in
        // the test directory.
        EXPECT_EQ(s->getTexture(), cached(dir + "/spark.png"));
        // Two frames let the system emit and draw before the pixel at its position is sampled.
        step(2);
        EXPECT_RGBA_NEAR(pixel(32, 32), (RGBA{255, 0, 0, 255}), 2);
        // Removed so the next case's pixel check is not satisfied by this case's system.
        s->removeFromParent();
    }
}

TEST_F(ParticleListTest, EmbeddedImageLoadsWhenNoFileGivesATexture)
{
    struct Case
    {
        const char* name;
        bool gzip;
        const char* textureFileName;
    };
    // The third case names a file that does not exist, so the embedded data must still supply the
    // texture.
    for (const Case& c : {Case{"gzip", true, ""}, Case{"zlib", false, ""}, Case{"missing-file", true, "gone.png"}}) {
        SCOPED_TRACE(c.name);
        // The flag picks gzip or zlib framing; the compressed bytes are base64 text so they fit in
        // a string entry.
        const std::string data = base64(compress(pngBytes({0, 0, 255, 255}), c.gzip));
        std::vector<Entry> extra = {{"textureImageData", str(data)}};
        if (*c.textureFileName)
            extra.push_back({"textureFileName", str(c.textureFileName)});
        const std::string path = writeList(std::string(c.name) + ".plist", extra);
        ParticleSystemQuad* s = showAt(path, 32, 32);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->getTexture(), nullptr);
        // The texture is expected in the cache under the list's own path, not under the file name
        // it may carry.
        EXPECT_EQ(s->getTexture(), cached(path)) << "keyed by the list's own path";
        step(2);
        EXPECT_RGBA_NEAR(pixel(32, 32), (RGBA{0, 0, 255, 255}), 2);
        s->removeFromParent();
    }
}

// An effect whose image file is missing or damaged, with no image of its own, is not drawn as
// squares of no picture: it is not made, and the log names the image once.
TEST_F(ParticleListTest, AnEffectWhoseImageFileIsMissingOrDamagedIsLeftOutAndNamed)
{
    // The capture lasts for the whole test; each case clears the lines before it runs.
    file_test::LogCapture logs;
    const std::string png = pngBytes({255, 0, 0, 255});
    struct Case
    {
        const char* name;
        std::function<void(const std::string& image)> damage;
    };
    // The "missing" case writes nothing, so its image file is never created; "cut" keeps the first
    // half of a real PNG and captures png by reference.
    const Case cases[] = {
        {"missing", [](const std::string&) {}},
        {"garbage", [](const std::string& image) { file_test::writeFile(image, "not a picture"); }},
        {"cut", [&](const std::string& image) { file_test::writeFile(image, png.substr(0, png.size() / 2)); }},
        {"empty", [](const std::string& image) { file_test::writeFile(image, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing per case means only this case's log lines are compared below.
        file_test::loggedLines().clear();
        const std::string image = dir + "/" + c.name + ".png";
        // The image is damaged, or left absent, before the list that names it is written.
        c.damage(image);
        const std::string path =
            writeList(std::string(c.name) + ".plist", {{"textureFileName", str(std::string(c.name) + ".png")}});
        // The effect is created twice but one log line is expected, so the second failed attempt
        // must not log the image again.
        EXPECT_EQ(showAt(path, 32, 32), nullptr);
        EXPECT_EQ(showAt(path, 32, 32), nullptr);
        // The expected line names the image by its full path and the effect by the list's path.
        const std::string said = "ParticleSystem: the image '" + image + "' of the effect '" + path +
                                 "' is missing or damaged: the effect is left out\n";
        EXPECT_EQ(file_test::loggedLines(), std::vector<std::string>{said});
    }
}

TEST_F(ParticleListTest, TextureFileWinsOverEmbeddedImage)
{
    file_test::writeFile(dir + "/spark.png", pngBytes({255, 0, 0, 255}));
    // Both a file and embedded data are given; the file is red and the embedded image blue.
    const std::string path = writeList("both.plist", {{"textureFileName", str("spark.png")},
                                                      {"textureImageData", str(base64(compress(pngBytes({0, 0, 255, 255}))))}});
    ParticleSystemQuad* s = ParticleSystemQuad::create(path);
    ASSERT_NE(s, nullptr);
    // The file's texture is chosen.
    EXPECT_EQ(s->getTexture(), cached(dir + "/spark.png"));
    // The embedded data left no texture in the cache under the list's path.
    EXPECT_EQ(cached(path), nullptr);
}

TEST_F(ParticleListTest, TwoListsWithDifferentEmbeddedImagesKeepTheirOwnTextures)
{
    const std::string red = writeList("red.plist", {{"textureImageData", str(base64(compress(pngBytes({255, 0, 0, 255}))))}});
    const std::string green =
        writeList("green.plist", {{"textureImageData", str(base64(compress(pngBytes({0, 255, 0, 255}))))}});
    // The systems sit 32 points apart so each one's pixel is sampled apart from the other's.
    ParticleSystemQuad* a = showAt(red, 16, 32);
    ParticleSystemQuad* b = showAt(green, 48, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each list's embedded texture is cached under its own path, so the two do not share one.
    EXPECT_NE(a->getTexture(), b->getTexture());
    step(2);
    EXPECT_RGBA_NEAR(pixel(16, 32), (RGBA{255, 0, 0, 255}), 2);
    EXPECT_RGBA_NEAR(pixel(48, 32), (RGBA{0, 255, 0, 255}), 2);

    // A second system of the same list shares its texture.
    ParticleSystemQuad* again = ParticleSystemQuad::create(red);
    ASSERT_NE(again, nullptr);
    // Same path, same cache entry, same texture pointer.
    EXPECT_EQ(again->getTexture(), a->getTexture());
}

TEST_F(ParticleListTest, LaterSystemsOfAnEmbeddedImageListUseTheCachedTextureWithoutDecoding)
{
    const std::string path = writeList("once.plist", {{"textureImageData", str(base64(compress(pngBytes({0, 0, 255, 255}))))}});
    ParticleSystemQuad* first = ParticleSystemQuad::create(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->getTexture(), nullptr);

    // The same list with data that no longer decodes: a system made from it must not even try.
    writeList("once.plist", {{"textureImageData", str("!!!!")}});
    // Creation succeeds only if the texture is found in the cache by path before the list's data
    // is read.
    ParticleSystemQuad* second = showAt(path, 32, 32);
    ASSERT_NE(second, nullptr) << "the embedded data was decoded again";
    EXPECT_EQ(second->getTexture(), first->getTexture());
    step(2);
    EXPECT_RGBA_NEAR(pixel(32, 32), (RGBA{0, 0, 255, 255}), 2);

    // Once the texture has left the cache, the list's data is read again.
    Director::getInstance()->getTextureCache()->removeTextureForKey(path);
    // With the cache entry gone the broken data is decoded and the load fails.
    EXPECT_EQ(ParticleSystemQuad::create(path), nullptr);
}

TEST_F(ParticleListTest, DictionaryWithoutAPathGetsAnUncachedTextureOfItsOwn)
{
    // A dictionary built in memory has no file path to key a cached texture by.
    ValueMap dict;
    dict["maxParticles"] = 5;
    dict["particleLifespan"] = 1.0;
    dict["textureImageData"] = base64(compress(pngBytes({9, 9, 9, 255})));
    // Systems made with a total of one are then reinitialised from the dictionary.
    auto* a = ParticleSystemQuad::createWithTotalParticles(1);
    auto* b = ParticleSystemQuad::createWithTotalParticles(1);
    ASSERT_TRUE(a->initWithDictionary(dict));
    // The image data changes between the two inits, so a shared or cached texture would show up as
    // equal pointers.
    dict["textureImageData"] = base64(compress(pngBytes({200, 9, 9, 255})));
    ASSERT_TRUE(b->initWithDictionary(dict));
    ASSERT_NE(a->getTexture(), nullptr);
    ASSERT_NE(b->getTexture(), nullptr);
    EXPECT_NE(a->getTexture(), b->getTexture());
    // Neither texture was stored in the cache under an empty key.
    EXPECT_EQ(cached(""), nullptr);
}

TEST_F(ParticleListTest, BrokenListsFailCleanly)
{
    // A well-formed list that the truncated cases cut apart.
    const std::string valid = list(effect(10, 1.0f));
    const std::string notAnImage = base64(compress("not an image at all"));
    const std::string notCompressed = base64(pngBytes({1, 2, 3, 255}));
    struct Case
    {
        const char* name;
        std::string text;
    };
    // The truncated-in-a-key case cuts 8 characters after the start of "<key>maxParticles", so the
    // text ends at "<key>max". The rest cover bad emitter types, particle counts out of range, and
    // image data that fails at base64, decompression or image decoding.
    const std::vector<Case> cases = {
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"truncated-in-a-key", valid.substr(0, valid.find("<key>maxParticles") + 8)},
        {"not-xml", "\x89PNG garbage"},
        {"empty-file", ""},
        {"array-not-dict", sheet_test::plist("<array><integer>1</integer></array>")},
        {"emitter-type-2", list(effect(10, 1.0f, {{"emitterType", integer(2)}}))},
        {"emitter-type-minus-1", list(effect(10, 1.0f, {{"emitterType", integer(-1)}}))},
        {"negative-count", list(effect(-5, 1.0f))},
        {"huge-count", list(effect(0, 1.0f, {{"maxParticles", real(1e12)}}))},
        {"base64-lone-character", list(effect(10, 1.0f, {{"textureImageData", str("QUJD\nQ=")}}))},
        {"base64-nothing-decodes", list(effect(10, 1.0f, {{"textureImageData", str("!!!!")}}))},
        {"not-compressed", list(effect(10, 1.0f, {{"textureImageData", str(notCompressed)}}))},
        {"not-an-image", list(effect(10, 1.0f, {{"textureImageData", str(notAnImage)}}))},
        {"truncated-image-data",
         list(effect(10, 1.0f, {{"textureImageData", str(notCompressed.substr(0, notCompressed.size() / 2))}}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name + ".plist";
        file_test::writeFile(path, c.text);
        // Every broken list fails to create, and none leaves a texture cached under its path.
        EXPECT_EQ(ParticleSystemQuad::create(path), nullptr);
        EXPECT_EQ(cached(path), nullptr);
    }
    // A path with no file behind it fails the same way.
    EXPECT_EQ(ParticleSystemQuad::create(dir + "/no-such.plist"), nullptr);

    // Odd but well-formed numbers load and run without undefined conversions.
    const std::string odd = dir + "/odd.plist";
    // Huge colours and speed, a negative blend source, a NaN size and a huge lifespan variance,
    // with a config name set.
    file_test::writeFile(odd, list(effect(20, 1.0f,
                                          {{"startColorRed", real(1e30f)},
                                           {"finishColorAlpha", real(-1e30f)},
                                           {"speed", real(3e38f)},
                                           {"blendFuncSource", real(-4)},
                                           {"configName", str("c")},
                                           {"startParticleSize", "<real>nan</real>"},
                                           {"particleLifespanVariance", real(1e30f)}})));
    ParticleSystemQuad* s = showAt(odd, 10, 10);
    ASSERT_NE(s, nullptr);
    // The negative blend source is expected to read as 0.
    EXPECT_EQ(s->getBlendFunc().src, 0u);
    // Five frames run the updates and draws with these values; the test expects them to complete.
    step(5);
}
