/*
 * Tests how Device turns screen scale and idiom into DPI, and how the accelerometer dispatcher
 * rotates samples and passes them to a listener on a running scene. The fixture collects every
 * dispatched Acceleration into received. TearDown destroys the dispatcher singleton before the
 * stage, so each test starts with a new dispatcher.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/2d/events/EventListenerAcceleration.h"
#include "engine/platform/AccelerometerDispatcher.h"
#include "engine/platform/Device.h"
#include "engine/platform/MainScreen.h"
#include "tests/engine/fixtures/RunningScene.h"

using engine::AccelerometerDispatcher;
using engine::Acceleration;
using engine::Device;

namespace {

TEST(DeviceDPI, ScaleTimesTheIdiomsDensity)
{
    struct Case
    {
        float scale;
        Device::Idiom idiom;
        int dpi;
    };
    // Density per scale is 163 for a phone, 132 for a pad and 160 for OTHER; NONE uses 163. For
    // 1.5 * 163 = 244.5 the result is 244.
    const Case cases[] = {
        {2.0f, Device::Idiom::PHONE, 326}, {1.0f, Device::Idiom::PAD, 132}, {2.0f, Device::Idiom::PAD, 264},
        {1.0f, Device::Idiom::OTHER, 160}, {1.0f, Device::Idiom::NONE, 163}, {1.5f, Device::Idiom::NONE, 244},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Device::computeDPI(c.scale, c.idiom), c.dpi) << c.scale << " " << int(c.idiom);
}

TEST(DeviceDPI, ScreenScaleCountsAsAPhoneAndIsCached)
{
    engine::MainScreen::Settings settings = engine::MainScreen::settings();
    settings.scale = 2.0f;
    engine::MainScreen::configure(settings);
    // The first call fixes the value: reconfiguring the screen to scale 1 still reports 326, so
    // this cache lasts for the rest of the process.
    EXPECT_EQ(Device::getDPI(), 326);
    settings.scale = 1.0f;
    engine::MainScreen::configure(settings);
    EXPECT_EQ(Device::getDPI(), 326);
}

class AccelerometerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stage = std::make_unique<engine_test::RunningScene>();
        auto* listener = engine::EventListenerAcceleration::create(
            [this](Acceleration* acc, engine::Event*) { received.push_back(*acc); });
        // The listener is tied to the stage's scene, so it receives only what the scene's
        // dispatcher delivers while the scene runs.
        stage->dispatcher->addEventListenerWithSceneGraphPriority(listener, stage->scene);
    }

    void TearDown() override
    {
        AccelerometerDispatcher::destroyInstance();
        stage.reset();
    }

    std::unique_ptr<engine_test::RunningScene> stage;
    std::vector<Acceleration> received;
};

TEST_F(AccelerometerTest, SamplesAreTurnedWithTheInterfaceAndDispatched)
{
    using O = AccelerometerDispatcher::Orientation;
    struct Case
    {
        O orientation;
        double x, y;
    };
    const Case cases[] = {
        {O::PORTRAIT, 0.1, 0.2},
        {O::PORTRAIT_UPSIDE_DOWN, -0.2, -0.1},
        {O::LANDSCAPE_RIGHT, -0.2, 0.1},
        {O::LANDSCAPE_LEFT, 0.2, -0.1},
    };
    auto* accelerometer = AccelerometerDispatcher::sharedAccelerometerDispather();
    // The sample (0.1, 0.2) stays as it is in portrait. Upside down it becomes (-y, -x), landscape
    // right gives (-y, x), and landscape left gives (y, -x). z and timestamp pass through
    // unchanged.
    for (const Case& c : cases) {
        received.clear();
        accelerometer->setOrientation(c.orientation);
        Acceleration sample;
        sample.x = 0.1;
        sample.y = 0.2;
        sample.z = -1.0;
        sample.timestamp = 12.5;
        accelerometer->accelerometer(&sample);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_DOUBLE_EQ(received[0].x, c.x);
        EXPECT_DOUBLE_EQ(received[0].y, c.y);
        EXPECT_DOUBLE_EQ(received[0].z, -1.0);
        EXPECT_DOUBLE_EQ(received[0].timestamp, 12.5);
    }
}

TEST_F(AccelerometerTest, MissingSampleDispatchesZeros)
{
    auto* accelerometer = AccelerometerDispatcher::sharedAccelerometerDispather();
    Acceleration sample;
    sample.x = 1;
    accelerometer->accelerometer(&sample);
    // A null sample is still dispatched, as an all-zero Acceleration.
    accelerometer->accelerometer(nullptr);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].x, 0.0);
    EXPECT_EQ(received[1].timestamp, 0.0);
}

TEST_F(AccelerometerTest, DeviceSwitchReachesTheSharedDispatcher)
{
    Device::setAccelerometerInterval(0.5f);
    // The Device switches are forwarded to the shared dispatcher, which reports the enabled state
    // and the interval set here.
    Device::setAccelerometerEnabled(true);
    auto* accelerometer = AccelerometerDispatcher::sharedAccelerometerDispather();
    EXPECT_TRUE(accelerometer->isEnabled());
    EXPECT_FLOAT_EQ(accelerometer->getInterval(), 0.5f);
    // Frames run with or without a sensor on this machine; none means no samples.
    stage->step(3);
    if (!accelerometer->hasSensor()) {
        EXPECT_TRUE(received.empty());
    }
    Device::setAccelerometerEnabled(false);
    EXPECT_FALSE(accelerometer->isEnabled());
    // Switching the accelerometer off also makes the dispatcher report that it has no sensor.
    EXPECT_FALSE(accelerometer->hasSensor());
    stage->step(2);
}

} // namespace
