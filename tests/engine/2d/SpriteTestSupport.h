#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/Clock.h"
#include "tests/support/HeadlessGL.h"

namespace engine {
class Director;
class GLView;
class Scene;
class Texture2D;
} // namespace engine

// Shared pieces of the sprite tests: the director on a real headless GL view with a
// one-point-per-pixel orthographic projection, and small textures made from pixels.
namespace sprite_test {

using engine_test::RGBA;

// A director driving a running scene on a headless view of width x height pixels.
class Stage : public ::testing::Test
{
protected:
    explicit Stage(int width = 64, int height = 64) : _width(width), _height(height) {}

    void SetUp() override;
    void TearDown() override;

    // Whole frames of 1/60 s through the director's main loop.
    void step(int frames = 1);
    // The last drawn frame; (0, 0) is the bottom-left pixel.
    RGBA pixel(int x, int y);
    std::vector<uint8_t> frame();

    engine::ManualClock clock{10.0};
    engine::Director* director = nullptr;
    engine::GLView* glview = nullptr;
    engine::Scene* scene = nullptr;

private:
    int _width;
    int _height;
};

// Pixels row by row from the top of the image.
std::vector<RGBA> solid(int width, int height, const RGBA& colour);

// A texture of the pixels, cached under `key` in the texture cache.
engine::Texture2D* makeTexture(const std::string& key, int width, int height, const std::vector<RGBA>& pixels,
                               bool premultiplied = false);

// An RGBA PNG file of the pixels.
bool writePng(const std::string& path, int width, int height, const std::vector<RGBA>& pixels);

} // namespace sprite_test

#define EXPECT_RGBA_NEAR(actual, expected, tolerance)                                              \
    EXPECT_TRUE(engine_test::colorNear((actual), (expected), (tolerance)))                         \
        << "got " << engine_test::toString(actual) << ", want " << engine_test::toString(expected)
