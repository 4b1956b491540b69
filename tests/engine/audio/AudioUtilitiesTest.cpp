/*
 * Checks how AudioUtilities::fullPathFromRelativePath turns a sound's path into a full one,
 * against a temporary resource root that the fixture builds and installs as the FileUtilsLinux
 * override. Each case pairs an input with the path it must give back. Absolute paths, names with
 * no matching file and the empty string all come back unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/audio/AudioUtilities.h"
#include "engine/base/FileUtils.h"
#include "engine/platform/FileUtilsLinux.h"
#include "tests/engine/audio/AudioTestSupport.h"

using namespace audio;
using namespace audio_test;

namespace {

class AudioUtilitiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tempDir();
        std::filesystem::create_directories(root + "/sounds");
        // The files hold three bytes rather than audio, since the cases only resolve paths.
        writeBytes(root + "/sounds/bounce.wav", {1, 2, 3});
        writeBytes(root + "/top.wav", {1, 2, 3});
        engine::FileUtilsLinux::setResourceRootOverride(root);
        ASSERT_NE(engine::FileUtils::getInstance(), nullptr);
    }
    // Clearing the override keeps the temporary root out of later tests.
    void TearDown() override { engine::FileUtilsLinux::setResourceRootOverride(""); }

    std::string root;
};

TEST_F(AudioUtilitiesTest, RelativePathsAreFoundAmongTheResourcesOrKept)
{
    struct Case
    {
        std::string given;
        std::string expected;
    };
    const Case cases[] = {
        {"/elsewhere/missing.wav", "/elsewhere/missing.wav"}, // absolute: kept, found or not
        {root + "/top.wav", root + "/top.wav"},
        {"sounds/bounce.wav", root + "/sounds/bounce.wav"},   // directory and file name
        {"top.wav", root + "/top.wav"},
        {"sounds/none.wav", "sounds/none.wav"},               // no such resource: unchanged
        {"none.wav", "none.wav"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string full = AudioUtilities::fullPathFromRelativePath(c.given);
        // Both sides are normalised lexically, so a doubled slash or a "./" in the result does not
        // fail a case.
        EXPECT_EQ(std::filesystem::path(full).lexically_normal(), std::filesystem::path(c.expected).lexically_normal())
            << "'" << c.given << "'";
    }
}

} // namespace
