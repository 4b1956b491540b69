/*
 * Exercises PhysicsWorld both through a PhysicsStage, where the director steps the scene's world
 * from its per-frame update on a manual 1/60 s clock, and by calling PhysicsWorld::update
 * directly. The cases cover default settings, the free-fall integration, resting contact,
 * repeatability, update-rate accumulation, per-body gravity and enabling, and how bodies enter,
 * leave and change worlds. Tests that build scenes without a stage first make sure the Director
 * singleton exists and finish with PoolManager::destroyInstance, so their autoreleased objects are
 * let go before the next test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "engine/2d/Node.h"
#include "engine/director/Director.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsBodyInfo.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PhysicsWorldInfo.h"
#include "tests/engine/physics/PhysicsStage.h"

using namespace engine;

namespace {

// One frame's time as a float, matching the 1/60 s that PhysicsStage::step advances the clock per
// frame.
const float kFrame = 1.0f / 60.0f;

// Returns a node with no parent. Adding it to a physics scene is what puts its body into that
// scene's world, as the body counts further down show.
Node* nodeWithBody(PhysicsBody* body, const Point& position)
{
    Node* node = Node::create();
    node->setPhysicsBody(body);
    node->setPosition(position);
    return node;
}

// Folds a float's exact bit pattern into the hash: the bits are copied out with memcpy, then each
// of the four bytes, low byte first, is xored in and multiplied by the 64-bit prime. Any bit
// difference, even 0.0 against -0.0, changes the result.
void mixBits(uint64_t& hash, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) {
        hash ^= (bits >> (8 * i)) & 0xffu;
        hash *= 1099511628211ull;
    }
}

// A pile of boxes and balls dropped into an edge box, stepped 600 times; a hash of every
// node's position and rotation and every body's velocity along the way.
uint64_t runPile()
{
    // Retained so the scene stays alive while the world is stepped by hand with no director loop;
    // the matching release comes after the last step.
    Scene* scene = Scene::createWithPhysics();
    scene->retain();
    scene->addChild(nodeWithBody(PhysicsBody::createEdgeBox(Size(300, 300)), Point(240, 200)));
    // A fixed seed, so two calls in one process place the 24 bodies identically.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> x(120.0f, 360.0f);
    std::uniform_real_distribution<float> y(100.0f, 320.0f);
    for (int i = 0; i < 24; ++i) {
        // Even indices are circles of radius 9 and odd ones are 14 x 22 boxes. Each starts turned
        // by i * 17 degrees, for example 51 degrees for i = 3.
        PhysicsBody* body = i % 2 ? PhysicsBody::createBox(Size(14, 22)) : PhysicsBody::createCircle(9);
        Node* node = nodeWithBody(body, Point(x(random), y(random)));
        node->setRotation(static_cast<float>(i * 17));
        scene->addChild(node);
    }

    // The hash starts from the standard 64-bit offset basis of this xor-and-multiply byte hash.
    uint64_t hash = 14695981039346656037ull;
    for (int step = 0; step < 600; ++step) {
        // The world is stepped directly with a fixed kFrame, so no clock or frame timing enters
        // the result.
        scene->getPhysicsWorld()->update(kFrame);
        // The edge box node is one of the children and has a body too, so every child's
        // getPhysicsBody is non-null here.
        for (Node* node : scene->getChildren()) {
            mixBits(hash, node->getPositionX());
            mixBits(hash, node->getPositionY());
            mixBits(hash, node->getRotation());
            mixBits(hash, node->getPhysicsBody()->getVelocity().x);
            mixBits(hash, node->getPhysicsBody()->getVelocity().y);
        }
    }
    scene->release();
    return hash;
}

} // namespace

TEST(PhysicsWorldTest, NewWorldHasDefaultGravityAndStepsEveryFrame)
{
    engine_test::PhysicsStage stage;
    ASSERT_NE(stage.world, nullptr);
    EXPECT_FLOAT_EQ(stage.world->getGravity().x, 0.0f);
    EXPECT_FLOAT_EQ(stage.world->getGravity().y, -98.0f);
    EXPECT_FLOAT_EQ(stage.world->getSpeed(), 1.0f);
    EXPECT_EQ(stage.world->getUpdateRate(), 1);
    // getScene returns a reference, so its address is compared with the stage's scene pointer.
    EXPECT_EQ(&stage.world->getScene(), stage.scene);
    EXPECT_TRUE(stage.world->getAllBodies().empty());
}

TEST(PhysicsWorldTest, SpaceIsMadeWithoutWritingToStandardOutput)
{
    // Makes sure the director singleton exists before the scene is created; only the scene's
    // construction happens inside the capture.
    Director::getInstance();
    testing::internal::CaptureStdout();
    Scene* scene = Scene::createWithPhysics();
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(output, "");
    // Lets go of the autoreleased scene, since no director loop drains the pool in this test.
    PoolManager::destroyInstance();
}

// The scene steps its world from its own per-frame update: a dropped body follows the
// free-fall path y0 + g t^2 / 2, within what one step of the integrator may lag behind it.
TEST(PhysicsWorldTest, FallingBodyFollowsTheFreeFallPath)
{
    engine_test::PhysicsStage stage;
    Node* node = nodeWithBody(PhysicsBody::createCircle(10), Point(240, 300));
    stage.scene->addChild(node);

    const float g = -98.0f;
    const int n = 60;
    // With n = 60, t = 60 / 60 = 1 s, so the analytic height is 300 - 49 = 251. The stepped height
    // is 300 - 98 * 60 * 59 / (2 * 3600) ≈ 251.817.
    stage.step(n);
    const double t = n * static_cast<double>(kFrame);
    const double analytic = 300.0 + 0.5 * g * t * t;
    // The library moves each body by its velocity before updating the velocity:
    // y_n = y0 + g dt^2 n (n - 1) / 2, half a step's fall behind the curve.
    const double stepped = 300.0 + g * kFrame * kFrame * n * (n - 1) / 2.0;
    EXPECT_NEAR(node->getPositionY(), stepped, 1e-3);
    // The gap between the two, 98 * (1/60) * 1 / 2 ≈ 0.817, is exactly the tolerance used here,
    // plus 1e-3.
    EXPECT_NEAR(node->getPositionY(), analytic, std::fabs(g) * kFrame * t / 2.0 + 1e-3);
    EXPECT_NEAR(node->getPhysicsBody()->getVelocity().y, g * t, 1e-3);
    EXPECT_FLOAT_EQ(node->getPositionX(), 240.0f);
}

TEST(PhysicsWorldTest, BoxComesToRestOnAStaticEdgeBox)
{
    engine_test::PhysicsStage stage;
    // Top side at y = 100, border 1.
    Node* ground = nodeWithBody(PhysicsBody::createEdgeBox(Size(400, 100)), Point(240, 50));
    Node* box = nodeWithBody(PhysicsBody::createBox(Size(20, 20)), Point(240, 150));
    stage.scene->addChild(ground);
    stage.scene->addChild(box);

    stage.step(240);
    // The ground's top is at 100 and its border is 1. With the box's half height of 10, it settles
    // at 100 + 1 + 10 = 111.
    EXPECT_NEAR(box->getPositionY(), 111.0f, 0.2f);
    EXPECT_NEAR(box->getPositionX(), 240.0f, 0.01f);
    EXPECT_NEAR(box->getRotation(), 0.0f, 0.01f);
    EXPECT_NEAR(box->getPhysicsBody()->getVelocity().y, 0.0f, 0.5f);
    // The static box does not move.
    EXPECT_FLOAT_EQ(ground->getPositionY(), 50.0f);
    EXPECT_FLOAT_EQ(ground->getPhysicsBody()->getPosition().y, 50.0f);
}

TEST(PhysicsWorldTest, SamePileSteppedTwiceGivesIdenticalResults)
{
    Director::getInstance();
    // Both runs happen in one process, so they share the same library state and distribution
    // implementation; only the simulation itself can make them differ.
    const uint64_t first = runPile();
    const uint64_t second = runPile();
    EXPECT_EQ(first, second);
    PoolManager::destroyInstance();
}

TEST(PhysicsWorldTest, UpdateRateStepsOnceWithTheAccumulatedTime)
{
    engine_test::PhysicsStage stage;
    Node* node = nodeWithBody(PhysicsBody::createCircle(10), Point(240, 300));
    stage.scene->addChild(node);
    // With rate 3 and speed 2, the world waits out three frames and then makes one step of 2 * 3 /
    // 60 = 0.1 s.
    stage.world->setUpdateRate(3);
    stage.world->setSpeed(2.0f);

    stage.step(2);
    // After the two frames on top of the one added at construction, there is still no step, so no
    // velocity.
    EXPECT_FLOAT_EQ(node->getPhysicsBody()->getVelocity().y, 0.0f);
    stage.step(1);
    // One step of 2 x 3 frames.
    const double dt = 2.0 * 3.0 * kFrame;
    EXPECT_NEAR(node->getPhysicsBody()->getVelocity().y, -98.0 * dt, 1e-4);
    stage.step(2);
    EXPECT_NEAR(node->getPhysicsBody()->getVelocity().y, -98.0 * dt, 1e-4);
    stage.step(1);
    EXPECT_NEAR(node->getPhysicsBody()->getVelocity().y, -2 * 98.0 * dt, 1e-4);
    // The first step moves the body with velocity 0 and then sets it to -9.8. The second moves it
    // by 9.8 * 0.1 = 0.98, which gives 299.02.
    EXPECT_NEAR(node->getPositionY(), 300.0 - 98.0 * dt * dt, 1e-3);
    // A rate of 0 is not taken: the rate stays at 3.
    stage.world->setUpdateRate(0);
    EXPECT_EQ(stage.world->getUpdateRate(), 3);
}

TEST(PhysicsWorldTest, BodyWithGravityDisabledStaysThroughGravityChanges)
{
    engine_test::PhysicsStage stage;
    Node* floating = nodeWithBody(PhysicsBody::createBox(Size(10, 10)), Point(100, 300));
    Node* falling = nodeWithBody(PhysicsBody::createBox(Size(10, 10)), Point(300, 300));
    floating->getPhysicsBody()->setGravityEnable(false);
    stage.scene->addChild(floating);
    stage.scene->addChild(falling);

    stage.step(30);
    EXPECT_FLOAT_EQ(floating->getPositionY(), 300.0f);
    EXPECT_LT(falling->getPositionY(), 290.0f);

    // The new gravity has an x part, so the falling box also drifts right, while the box with
    // gravity off stays still on both axes.
    stage.world->setGravity(Point(30, -300));
    stage.step(30);
    EXPECT_FLOAT_EQ(floating->getPositionY(), 300.0f);
    EXPECT_FLOAT_EQ(floating->getPositionX(), 100.0f);
    EXPECT_GT(falling->getPositionX(), 301.0f);

    // Turning gravity back on makes the floating box follow the current gravity, leftward drift
    // included.
    floating->getPhysicsBody()->setGravityEnable(true);
    stage.step(10);
    EXPECT_LT(floating->getPositionY(), 299.0f);
    EXPECT_GT(floating->getPositionX(), 100.0f);
}

TEST(PhysicsWorldTest, AddingTwiceKeepsOneEntryAndRemovingByTagTakesTheBodyOut)
{
    engine_test::PhysicsStage stage;
    PhysicsBody* body = PhysicsBody::createCircle(5);
    body->setTag(42);
    stage.world->addBody(body);
    // The second add of the same body must not make a second entry.
    stage.world->addBody(body);
    ASSERT_EQ(stage.world->getAllBodies().size(), 1u);
    EXPECT_EQ(body->getWorld(), stage.world);
    EXPECT_EQ(stage.world->getBody(42), body);
    EXPECT_TRUE(stage.world->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));

    // Removing a tag that no body has changes nothing.
    stage.world->removeBody(7);
    EXPECT_EQ(stage.world->getAllBodies().size(), 1u);
    // Removing by tag clears the body's world pointer and also takes the body out of the
    // underlying simulation space that getWorldInfo exposes.
    stage.world->removeBody(42);
    EXPECT_TRUE(stage.world->getAllBodies().empty());
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_FALSE(stage.world->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));
}

TEST(PhysicsWorldTest, DisabledBodyStaysInTheWorldButOutOfTheSimulation)
{
    engine_test::PhysicsStage stage;
    Node* node = nodeWithBody(PhysicsBody::createCircle(10), Point(240, 300));
    stage.scene->addChild(node);
    PhysicsBody* body = node->getPhysicsBody();

    // A disabled body stays listed by the world but is absent from the simulation space, so it
    // neither falls nor moves.
    body->setEnable(false);
    stage.step(20);
    EXPECT_EQ(stage.world->getAllBodies().size(), 1u);
    EXPECT_FALSE(stage.world->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));
    EXPECT_FLOAT_EQ(node->getPositionY(), 300.0f);

    body->setEnable(true);
    stage.step(20);
    EXPECT_TRUE(stage.world->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));
    EXPECT_LT(node->getPositionY(), 299.0f);
}

TEST(PhysicsWorldTest, BodyMovesToAnotherWorld)
{
    engine_test::PhysicsStage stage;
    Scene* other = Scene::createWithPhysics();
    PhysicsBody* body = PhysicsBody::createCircle(5);
    stage.world->addBody(body);
    // Adding a body that already belongs to another world moves it: it is gone from the first
    // world's list and space and is present in the second's.
    other->getPhysicsWorld()->addBody(body);
    EXPECT_TRUE(stage.world->getAllBodies().empty());
    EXPECT_EQ(body->getWorld(), other->getPhysicsWorld());
    EXPECT_FALSE(stage.world->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));
    EXPECT_TRUE(other->getPhysicsWorld()->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));
}
