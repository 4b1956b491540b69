/*
 * Tests the Configuration singleton, a map of named Values seeded with build-time keys and filled
 * with GL values by gatherGPUInfo. GPU tests first create a headless GL context.
 * overrideGLExtensions replaces the driver's extension string until clearGLExtensionsOverride, and
 * gatherGPUInfo must run again for either to change any flag. The capability table ties each
 * gl.supports_* key to the extension that sets it and to its typed accessor where one exists.
 * TearDown destroys the singleton so each test starts from build keys only.
 */
#include "engine/base/Configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/base/GLCalls.h"
#include "tests/support/HeadlessGL.h"

namespace {

using engine::Configuration;
using engine::Value;

class ConfigurationTest : public ::testing::Test
{
protected:
    // Without this, values set or gathered by one test would carry into the next through the
    // shared instance.
    void TearDown() override { Configuration::destroyInstance(); }

    // Fetched when the fixture is constructed; DestroyInstanceForgetsEverything reassigns it after
    // destroying the old one.
    Configuration* config = Configuration::getInstance();
};

// Every capability that is read from the extension string.
struct Capability
{
    const char* key;
    const char* extension;
    // A member-function pointer such as &Configuration::supportsS3TC fits this std::function
    // because the object pointer becomes its argument.
    std::function<bool(const Configuration*)> flag; // null: there is no typed flag
};

const std::vector<Capability>& capabilities()
{
    // A function-local static, built on first use and returned by reference, so every test walks
    // the same entries.
    static const std::vector<Capability> table = {
        {"gl.supports_ETC1", "GL_OES_compressed_ETC1_RGB8_texture", nullptr},
        {"gl.supports_S3TC", "GL_EXT_texture_compression_s3tc", &Configuration::supportsS3TC},
        {"gl.supports_ATITC", "GL_AMD_compressed_ATC_texture", &Configuration::supportsATITC},
        {"gl.supports_PVRTC", "GL_IMG_texture_compression_pvrtc", &Configuration::supportsPVRTC},
        {"gl.supports_BGRA8888", "GL_IMG_texture_format_BGRA888", &Configuration::supportsBGRA8888},
        {"gl.supports_discard_framebuffer", "GL_EXT_discard_framebuffer", &Configuration::supportsDiscardFramebuffer},
        {"gl.supports_vertex_array_object", "GL_OES_vertex_array_object", &Configuration::supportsShareableVAO},
    };
    return table;
}

TEST_F(ConfigurationTest, BeforeTheGpuIsQueriedOnlyTheBuildKeysExist)
{
    // Before any GPU query, the texture size is 0 and every capability key is null rather than
    // false.
    EXPECT_EQ(config->getMaxTextureSize(), 0);
    EXPECT_FALSE(config->supportsNPOT());
    for (const Capability& c : capabilities()) {
        EXPECT_TRUE(config->getValue(c.key).isNull()) << c.key;
        if (c.flag) {
            EXPECT_FALSE(c.flag(config)) << c.key;
        }
    }
    EXPECT_TRUE(config->getValue("gl.vendor").isNull());
    // "GL_" would match any real extension name, so false here means no extension string is held
    // yet.
    EXPECT_FALSE(config->checkForGLExtension("GL_"));

    EXPECT_EQ(config->getValue("engine.version").asString(), "1.0");
    // The default only applies to absent keys, so the stored RELEASE wins over the DEBUG passed
    // in.
    EXPECT_EQ(config->getValue("engine.build_type", Value("DEBUG")).asString(), "RELEASE");
    EXPECT_EQ(config->getValue("engine.compiled_with_profiler").getType(), Value::Type::BOOLEAN);
    EXPECT_FALSE(config->getValue("engine.compiled_with_profiler").asBool());
    EXPECT_TRUE(config->getValue("engine.compiled_with_gl_state_cache").asBool());
    // Never recorded: the caller's default.
    EXPECT_EQ(config->getValue("engine.fps", Value(60)).asInt(), 60);
    EXPECT_EQ(config->getValue("engine.gl.projection", Value("3d")).asString(), "3d");
}

TEST_F(ConfigurationTest, ValuesOnTheRealGlImplementation)
{
    engine_test::HeadlessGL gl;
    ASSERT_TRUE(gl.ok()) << gl.error();
    // Reads the driver directly so the stored values can be compared with what it really reports.
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    GLint maxSize = 0;
    GLint maxUnits = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &maxUnits);

    config->gatherGPUInfo();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "no GL error is left behind";

    EXPECT_EQ(config->getValue("gl.vendor").asString(), reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    EXPECT_NE(config->getValue("gl.renderer").asString().find("llvmpipe"), std::string::npos)
        << config->getValue("gl.renderer").asString();
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(config->getValue("gl.version").asString().rfind("OpenGL ES 2.0", 0), 0u);

    EXPECT_GT(maxSize, 0);
    EXPECT_EQ(config->getMaxTextureSize(), maxSize);
    EXPECT_EQ(config->getValue("gl.max_texture_size").asInt(), maxSize);
    EXPECT_EQ(config->getValue("gl.max_texture_units").asInt(), maxUnits);
    EXPECT_GE(config->getValue("gl.max_samples_allowed").asInt(), 0);
    EXPECT_EQ(config->getValue("gl.max_samples_allowed").getType(), Value::Type::INTEGER);
    EXPECT_TRUE(config->supportsNPOT());
    EXPECT_TRUE(config->getValue("gl.supports_NPOT").asBool());

    // Each flag agrees with a plain search of what this GPU reports.
    for (const Capability& c : capabilities()) {
        // The VAO key is searched by its bare suffix because any vendor prefix counts; every other
        // key needs its exact extension name.
        const bool present = extensions.find(c.key == std::string("gl.supports_vertex_array_object")
                                                 ? "vertex_array_object"
                                                 : c.extension) != std::string::npos;
        EXPECT_EQ(config->getValue(c.key).asBool(), present) << c.key;
        if (c.flag) {
            EXPECT_EQ(c.flag(config), present) << c.key;
        }
    }
    // Unlike the gl.supports_ETC1 key, this accessor is false on any GPU, which is why the table
    // gives ETC1 no flag.
    EXPECT_FALSE(config->supportsETC());
}

TEST_F(ConfigurationTest, QueriesGoThroughTheCountingLayerAndIgnoreErrorsLeftByOthers)
{
    engine_test::HeadlessGL gl;
    ASSERT_TRUE(gl.ok()) << gl.error();
    // The counters are global, so they are reset right before the call being measured.
    engine::gles::resetCallCounts();
    config->gatherGPUInfo();
    EXPECT_GE(engine::gles::callCount(engine::gles::Call::GetString), 4u);
    EXPECT_GE(engine::gles::callCount(engine::gles::Call::GetIntegerv), 3u);
    EXPECT_GE(engine::gles::callCount(engine::gles::Call::GetError), 1u);
    const int samples = config->getValue("gl.max_samples_allowed").asInt();

    // An error someone else left behind is not the sample query's: the answer stays the same.
    glEnable(0x7FFF); // GL_INVALID_ENUM, unread
    // Gathers again with an error pending; if the sample query took it as its own, the stored
    // count would change.
    config->gatherGPUInfo();
    EXPECT_EQ(config->getValue("gl.max_samples_allowed").asInt(), samples);
    // The stale error was consumed during gathering rather than left for the caller.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ConfigurationTest, EachCapabilityFollowsTheInjectedExtensionString)
{
    engine_test::HeadlessGL gl;
    ASSERT_TRUE(gl.ok()) << gl.error();

    for (const Capability& wanted : capabilities()) {
        // Surrounding names make the match find the extension inside a list, not only as the whole
        // string.
        config->overrideGLExtensions((std::string("GL_FOO_bar ") + wanted.extension + " GL_BAZ_qux").c_str());
        config->gatherGPUInfo();
        for (const Capability& c : capabilities()) {
            // Comparing entry addresses picks out the single key expected to be true.
            const bool expected = &c == &wanted;
            EXPECT_EQ(config->getValue(c.key).asBool(), expected) << "with " << wanted.extension << ": " << c.key;
            if (c.flag) {
                EXPECT_EQ(c.flag(config), expected) << "with " << wanted.extension << ": " << c.key;
            }
        }
        EXPECT_TRUE(config->checkForGLExtension(wanted.extension));
        EXPECT_FALSE(config->supportsETC()) << "ETC1 is always decoded in software";
    }
}

TEST_F(ConfigurationTest, MissingOrEmptyExtensionStringSupportsNothing)
{
    engine_test::HeadlessGL gl;
    ASSERT_TRUE(gl.ok()) << gl.error();

    // Null (no string at all) and empty must both clear every capability.
    for (const char* extensions : {static_cast<const char*>(nullptr), ""}) {
        // Query with every extension first, so the second query has to overwrite.
        std::string all;
        for (const Capability& c : capabilities())
            all += std::string(c.extension) + " ";
        config->overrideGLExtensions(all.c_str());
        config->gatherGPUInfo();
        // Confirms the first pass really set the flags, so false afterwards proves they were
        // overwritten.
        ASSERT_TRUE(config->supportsS3TC());

        config->overrideGLExtensions(extensions);
        config->gatherGPUInfo();
        const std::string which = extensions ? "empty" : "null";
        for (const Capability& c : capabilities()) {
            EXPECT_FALSE(config->getValue(c.key).asBool()) << which << ": " << c.key;
            // The keys are written as false, not removed.
            EXPECT_FALSE(config->getValue(c.key).isNull()) << which << ": " << c.key;
            if (c.flag) {
                EXPECT_FALSE(c.flag(config)) << which << ": " << c.key;
            }
        }
        EXPECT_FALSE(config->checkForGLExtension("GL_"));
        EXPECT_TRUE(config->supportsNPOT()) << "NPOT does not depend on extensions";
    }
}

TEST_F(ConfigurationTest, VertexArrayObjectsOfAnyVendorCount)
{
    engine_test::HeadlessGL gl;
    ASSERT_TRUE(gl.ok()) << gl.error();
    for (const char* ext : {"GL_OES_vertex_array_object", "GL_APPLE_vertex_array_object", "GL_ARB_vertex_array_object"}) {
        config->overrideGLExtensions(ext);
        config->gatherGPUInfo();
        EXPECT_TRUE(config->supportsShareableVAO()) << ext;
    }
    // A prefix of the VAO extension name must not count as a match.
    config->overrideGLExtensions("GL_OES_vertex_array");
    config->gatherGPUInfo();
    EXPECT_FALSE(config->supportsShareableVAO());

    // Back to what the GPU reports.
    config->clearGLExtensionsOverride();
    config->gatherGPUInfo();
    const std::string real = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    EXPECT_EQ(config->supportsShareableVAO(), real.find("vertex_array_object") != std::string::npos);
}

TEST_F(ConfigurationTest, InfoDescribesTheValuesMap)
{
    const std::string info = config->getInfo();
    // The text opens with "\n{\n", holds one tab-indented "key: value" line per entry, and ends
    // with "}\n".
    EXPECT_EQ(info.rfind("\n{\n", 0), 0u) << info;
    EXPECT_NE(info.find("\tengine.build_type: RELEASE\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\tengine.compiled_with_gl_state_cache: true\n"), std::string::npos) << info;
    EXPECT_EQ(info.substr(info.size() - 2), "}\n");
}

TEST_F(ConfigurationTest, DestroyInstanceForgetsEverything)
{
    // A key set at run time must be forgotten on destroy, while the build keys come back on the
    // next getInstance.
    config->setValue("engine.fps", Value(30));
    EXPECT_EQ(config->getValue("engine.fps", Value(60)).asInt(), 30);
    Configuration::destroyInstance();
    config = Configuration::getInstance();
    EXPECT_EQ(config->getValue("engine.fps", Value(60)).asInt(), 60);
    EXPECT_EQ(config->getValue("engine.build_type").asString(), "RELEASE");
}

} // namespace
