/*
 * Tests for PhysicsBody and its shapes: how box, circle, edge-box and edge-chain bodies get their
 * area, mass and moment, how that mass follows shapes as they are added, removed or moved between
 * bodies, and how engine values map onto the underlying cpBody. Fixture tests need only the
 * Director and its pool, which is torn down after each test. World tests build an
 * engine_test::PhysicsStage and step it, to check that forces, impulses and limits act over time
 * and that NaN, infinite or negative input leaves the body as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/2d/Node.h"
#include "engine/director/Director.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsBodyInfo.h"
#include "engine/physics/PhysicsShape.h"
#include "engine/physics/PhysicsShapeInfo.h"
#include "tests/engine/physics/PhysicsStage.h"

using namespace engine;

namespace {

// A quiet NaN, fed as invalid input to factories and setters that are expected to reject it.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Bodies and shapes alone need no running scene, only the autorelease pool.
class PhysicsBodyTest : public ::testing::Test
{
protected:
    void SetUp() override { Director::getInstance(); }
    // Destroying the pool manager after each test ends the autoreleased bodies and shapes that
    // test made.
    void TearDown() override { PoolManager::destroyInstance(); }
};

// Reaches the library's body so tests can check what the engine passed down, not only the engine's
// own stored values.
cpBody* libraryBody(PhysicsBody* body)
{
    return body->getBodyInfo()->getBody();
}

// The position is set after the body is attached, so it reaches the body as well as the node.
Node* nodeWithBody(PhysicsBody* body, const Point& position)
{
    Node* node = Node::create();
    node->setPhysicsBody(body);
    node->setPosition(position);
    return node;
}

} // namespace

// Worked numbers: area 40 x 60 = 2400, mass is density 0.1 x 2400 = 240, and the box moment m(w^2
// + h^2)/12 = 240 x 5200 / 12 = 104000, compared within a relative 1e-5.
TEST_F(PhysicsBodyTest, BoxTakesItsShapesAreaMassAndMoment)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(40, 60));
    ASSERT_NE(body, nullptr);
    PhysicsShape* shape = body->getShapes().front();
    EXPECT_EQ(shape->getType(), PhysicsShape::Type::BOX);
    EXPECT_FLOAT_EQ(shape->getArea(), 2400.0f);
    EXPECT_FLOAT_EQ(shape->getMass(), 240.0f);
    const float moment = 240.0f * (40.0f * 40.0f + 60.0f * 60.0f) / 12.0f;
    EXPECT_NEAR(shape->getMoment(), moment, moment * 1e-5f);
    // Replaced, not added to the defaults 1 and 200.
    EXPECT_FLOAT_EQ(body->getArea(), 2400.0f);
    EXPECT_FLOAT_EQ(body->getMass(), 240.0f);
    EXPECT_NEAR(body->getMoment(), moment, moment * 1e-5f);
    EXPECT_FLOAT_EQ(body->getDensity(), 0.1f);
    // The library body must be dynamic and carry the same mass, now as a double.
    EXPECT_EQ(cpBodyGetType(libraryBody(body)), CP_BODY_TYPE_DYNAMIC);
    EXPECT_DOUBLE_EQ(cpBodyGetMass(libraryBody(body)), 240.0);
    EXPECT_NEAR(cpBodyGetMoment(libraryBody(body)), moment, moment * 1e-5);
    EXPECT_EQ(shape->getBody(), body);
}

// Both 10 x 10 boxes have mass 10 at the default density of 0.1. The shifted one sits d = 20 from
// the origin, so its moment is larger by 10 x 400 = 4000.
TEST_F(PhysicsBodyTest, OffsetBoxMomentIsTakenAboutTheBodyOrigin)
{
    PhysicsShapeBox* centred = PhysicsShapeBox::create(Size(10, 10));
    PhysicsShapeBox* shifted = PhysicsShapeBox::create(Size(10, 10), PHYSICSBODY_MATERIAL_DEFAULT, Point(20, 0));
    ASSERT_NE(centred, nullptr);
    ASSERT_NE(shifted, nullptr);
    EXPECT_FLOAT_EQ(shifted->getArea(), 100.0f);
    // Parallel axes: I + m d^2.
    EXPECT_NEAR(shifted->getMoment(), centred->getMoment() + 10.0f * 400.0f, 1e-3f);
    EXPECT_FLOAT_EQ(shifted->getOffset().x, 20.0f);
}

TEST_F(PhysicsBodyTest, CircleMadeStaticHasInfiniteMassAndNoVelocity)
{
    PhysicsBody* body = PhysicsBody::createCircle(18);
    ASSERT_NE(body, nullptr);
    // The area is pi x 18^2, about 1017.9. The tolerance allows for float rounding.
    EXPECT_NEAR(body->getShapes().front()->getArea(), M_PI * 18 * 18, 1e-2);
    body->setVelocity(Point(10, 20));
    body->setAngularVelocity(3);

    // Making the body static gives the library body infinite mass and moment and zeroes both
    // velocities.
    body->setDynamic(false);
    EXPECT_FALSE(body->isDynamic());
    EXPECT_TRUE(std::isinf(cpBodyGetMass(libraryBody(body))));
    EXPECT_TRUE(std::isinf(cpBodyGetMoment(libraryBody(body))));
    EXPECT_FLOAT_EQ(body->getVelocity().x, 0.0f);
    EXPECT_FLOAT_EQ(body->getVelocity().y, 0.0f);
    EXPECT_FLOAT_EQ(body->getAngularVelocity(), 0.0f);
    // Velocities of static bodies are not set.
    body->setVelocity(Point(5, 5));
    EXPECT_FLOAT_EQ(body->getVelocity().x, 0.0f);

    // Back to dynamic, the library takes the engine's stored mass again rather than keeping the
    // infinite one.
    body->setDynamic(true);
    EXPECT_EQ(cpBodyGetType(libraryBody(body)), CP_BODY_TYPE_DYNAMIC);
    EXPECT_NEAR(cpBodyGetMass(libraryBody(body)), body->getMass(), 1e-3);
}

TEST_F(PhysicsBodyTest, EdgeBoxIsStaticWithFourSegmentsClosingTheRectangle)
{
    // A 100 x 40 box has half-extents 50 and 20. The offset of 10 in x moves its corners to x =
    // -40 and 60, as the corners table below shows.
    PhysicsBody* body = PhysicsBody::createEdgeBox(Size(100, 40), PHYSICSBODY_MATERIAL_DEFAULT, 2.0f, Point(10, 0));
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->isDynamic());
    EXPECT_TRUE(std::isinf(body->getMass()));
    EXPECT_TRUE(std::isinf(body->getMoment()));
    EXPECT_NE(cpBodyGetType(libraryBody(body)), CP_BODY_TYPE_DYNAMIC);
    PhysicsShape* shape = body->getShapes().front();
    EXPECT_EQ(shape->getType(), PhysicsShape::Type::EDGEBOX);
    EXPECT_FLOAT_EQ(shape->getOffset().x, 10.0f);

    const auto& segments = shape->getShapeInfo()->getShapes();
    ASSERT_EQ(segments.size(), 4u);
    // Each segment runs from one corner to the next, and (i + 1) % 4 wraps the last one back to
    // the first. The radius of 2 is the border width passed in. find must map every segment back
    // to the one shape info that owns it.
    const cpVect corners[] = {cpv(-40, -20), cpv(60, -20), cpv(60, 20), cpv(-40, 20)};
    for (size_t i = 0; i < 4; ++i) {
        const cpVect a = cpSegmentShapeGetA(segments[i]);
        const cpVect b = cpSegmentShapeGetB(segments[i]);
        EXPECT_TRUE(cpveql(a, corners[i])) << i;
        EXPECT_TRUE(cpveql(b, corners[(i + 1) % 4])) << i;
        EXPECT_DOUBLE_EQ(cpSegmentShapeGetRadius(segments[i]), 2.0);
        EXPECT_EQ(PhysicsShapeInfo::find(segments[i]), shape->getShapeInfo());
    }
}

TEST_F(PhysicsBodyTest, EdgeChainOfThreePointsIsTwoOpenSegments)
{
    const Point points[] = {Point(0, 0), Point(30, 0), Point(30, 30)};
    // Three points make n - 1 = 2 open segments, with no closing segment back to the first point.
    PhysicsBody* body = PhysicsBody::createEdgeChain(points, 3);
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->isDynamic());
    PhysicsShape* shape = body->getShapes().front();
    const auto& segments = shape->getShapeInfo()->getShapes();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_TRUE(cpveql(cpSegmentShapeGetA(segments[0]), cpv(0, 0)));
    EXPECT_TRUE(cpveql(cpSegmentShapeGetB(segments[1]), cpv(30, 30)));
    // The centroid of the triangle.
    EXPECT_NEAR(shape->getCenter().x, 20.0f, 1e-4f);
    EXPECT_NEAR(shape->getCenter().y, 10.0f, 1e-4f);

    // Points on one line have no polygon centroid: their mean stands in, not a NaN.
    const Point line[] = {Point(0, 0), Point(10, 0)};
    // Two collinear points enclose no area, so the centre is their mean: (0 + 10) / 2 = 5 and 0.
    PhysicsShapeEdgeChain* flat = PhysicsShapeEdgeChain::create(line, 2);
    ASSERT_NE(flat, nullptr);
    EXPECT_FLOAT_EQ(flat->getCenter().x, 5.0f);
    EXPECT_FLOAT_EQ(flat->getCenter().y, 0.0f);
}

TEST_F(PhysicsBodyTest, BadSizesAndPointsMakeNoBody)
{
    const Point one[] = {Point(1, 1)};
    // Zero, negative, NaN and infinite sizes, a negative border width, a one-point chain and a
    // null point array each yield nullptr.
    EXPECT_EQ(PhysicsBody::createBox(Size(0, 10)), nullptr);
    EXPECT_EQ(PhysicsBody::createBox(Size(-20, 10)), nullptr);
    EXPECT_EQ(PhysicsBody::createBox(Size(kNaN, 10)), nullptr);
    EXPECT_EQ(PhysicsBody::createBox(Size(10, std::numeric_limits<float>::infinity())), nullptr);
    EXPECT_EQ(PhysicsBody::createCircle(-1), nullptr);
    EXPECT_EQ(PhysicsBody::createCircle(kNaN), nullptr);
    EXPECT_EQ(PhysicsBody::createEdgeBox(Size(-1, 10)), nullptr);
    EXPECT_EQ(PhysicsBody::createEdgeBox(Size(10, 10), PHYSICSBODY_MATERIAL_DEFAULT, -1.0f), nullptr);
    EXPECT_EQ(PhysicsBody::createEdgeChain(one, 1), nullptr);
    EXPECT_EQ(PhysicsBody::createEdgeChain(nullptr, 3), nullptr);
}

TEST_F(PhysicsBodyTest, AddingAShapeTwiceChangesNothingAndRemovingGivesMassBack)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    PhysicsShape* circle = PhysicsShapeCircle::create(5);
    body->addShape(circle);
    const float mass = body->getMass();
    const float moment = body->getMoment();
    // A second add of the same shape returns it but adds neither an entry nor any mass or moment.
    EXPECT_EQ(body->addShape(circle), circle);
    EXPECT_EQ(body->getShapes().size(), 2u);
    EXPECT_FLOAT_EQ(body->getMass(), mass);
    EXPECT_FLOAT_EQ(body->getMoment(), moment);
    EXPECT_EQ(body->addShape(nullptr), nullptr);

    circle->setTag(9);
    EXPECT_EQ(body->getShape(9), circle);
    // The extra reference keeps the circle alive after the body lets it go; it is released at the
    // end of the test.
    circle->retain();
    body->removeShape(circle);
    EXPECT_EQ(body->getShapes().size(), 1u);
    // Only the 10 x 10 box remains, whose mass at density 0.1 is 10.
    EXPECT_NEAR(body->getMass(), 10.0f, 1e-4f);
    EXPECT_EQ(circle->getBody(), nullptr);
    // A removed shape's library shape is attached to the shared body rather than left with no
    // body.
    EXPECT_EQ(cpShapeGetBody(circle->getShapeInfo()->getShapes().front()), PhysicsShapeInfo::getSharedBody());

    // A shape moves from one body to another.
    PhysicsBody* other = PhysicsBody::createCircle(3);
    // Adding the circle to body while another body holds it takes it from that one, leaving other
    // with only its own circle.
    other->addShape(circle);
    body->addShape(circle);
    EXPECT_EQ(circle->getBody(), body);
    EXPECT_EQ(other->getShapes().size(), 1u);
    circle->release();
}

TEST_F(PhysicsBodyTest, NegativeValuesAreIgnoredAndMassFallsBackToTheDefault)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    PhysicsShape* shape = body->getShapes().front();
    // Negative mass and density are ignored, so the shape keeps 0.1 x 100 = 10.
    shape->setMass(-5);
    shape->setDensity(-1);
    EXPECT_FLOAT_EQ(shape->getMass(), 10.0f);
    shape->setMass(25);
    EXPECT_FLOAT_EQ(body->getMass(), 25.0f);
    body->addMass(-100);
    // 25 - 100 would be negative, so the mass falls back to the default of 1. A negative moment
    // likewise falls back to 200.
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    body->addMoment(-1e9f);
    EXPECT_FLOAT_EQ(body->getMoment(), 200.0f);
}

TEST_F(PhysicsBodyTest, ContactTestMaskReachesTheShapesItHas)
{
    PhysicsBody* body = PhysicsBody::createBox(Size(10, 10));
    // The body-level mask is copied onto the shapes it holds at the time of the call.
    body->setContactTestBitmask(6);
    EXPECT_EQ(body->getShapes().front()->getContactTestBitmask(), 6);
    PhysicsShape* later = body->addShape(PhysicsShapeCircle::create(2));
    // A shape added later keeps the shape defaults: test mask 0, and category and collision masks
    // -1 (all bits).
    EXPECT_EQ(later->getContactTestBitmask(), 0);
    EXPECT_EQ(later->getCategoryBitmask(), -1);
    EXPECT_EQ(later->getCollisionBitmask(), -1);
}

TEST_F(PhysicsBodyTest, RotationConvertsClockwiseDegreesToLibraryRadians)
{
    PhysicsBody* body = PhysicsBody::createCircle(4);
    // The engine uses clockwise degrees and the library counter-clockwise radians, so 90 degrees
    // becomes -pi/2.
    body->setRotation(90);
    EXPECT_NEAR(cpBodyGetAngle(libraryBody(body)), -M_PI / 2, 1e-6);
    EXPECT_NEAR(body->getRotation(), 90.0f, 1e-4f);
    body->setPosition(Point(12, 34));
    EXPECT_FLOAT_EQ(body->getPosition().x, 12.0f);
    EXPECT_FLOAT_EQ(body->getPosition().y, 34.0f);
}

// ---- in a world ----

TEST(PhysicsBodyWorldTest, ForcesLastUntilResetAndVelocityLimitsHold)
{
    engine_test::PhysicsStage stage;
    Node* held = nodeWithBody(PhysicsBody::createBox(Size(10, 10)), Point(100, 300));
    Node* capped = nodeWithBody(PhysicsBody::createBox(Size(10, 10)), Point(300, 300));
    stage.scene->addChild(held);
    stage.scene->addChild(capped);
    PhysicsBody* body = held->getPhysicsBody();
    // Two halves of the weight: forces add up and stay, step after step.
    body->applyForce(Point(0, body->getMass() * 49.0f));
    body->applyForce(Point(0, body->getMass() * 49.0f));
    capped->getPhysicsBody()->setVelocityLimit(20);
    EXPECT_FLOAT_EQ(capped->getPhysicsBody()->getVelocityLimit(), 20.0f);

    stage.step(60);
    EXPECT_NEAR(held->getPositionY(), 300.0f, 1e-3f);
    // Gravity would take capped far past 20 units/s in 60 steps, so a vertical velocity of exactly
    // -20 shows the limit clamping it.
    EXPECT_NEAR(capped->getPhysicsBody()->getVelocity().y, -20.0f, 1e-3f);

    body->resetForces();
    stage.step(10);
    // Once the forces are reset, gravity alone pulls the body down within 10 steps.
    EXPECT_LT(held->getPositionY(), 299.0f);
}

TEST(PhysicsBodyWorldTest, TorqueAndImpulseTurnAndPushTheBody)
{
    engine_test::PhysicsStage stage;
    Node* node = nodeWithBody(PhysicsBody::createBox(Size(10, 10)), Point(100, 300));
    stage.scene->addChild(node);
    PhysicsBody* body = node->getPhysicsBody();
    body->setGravityEnable(false);
    // An impulse of mass x 30 changes the velocity to 30 at once, before any step.
    body->applyImpulse(Point(body->getMass() * 30.0f, 0));
    EXPECT_NEAR(body->getVelocity().x, 30.0f, 1e-3f);
    body->applyTorque(100);
    stage.step(30);
    EXPECT_GT(body->getAngularVelocity(), 0.0f);
    // Counter-clockwise in the library: the node turns the other way.
    EXPECT_LT(node->getRotation(), 0.0f);
    // The expected x assumes steps of 1/60 s. 30 steps at 30 units/s move the body 30 x 30 / 60 =
    // 15, so x is about 115.
    EXPECT_NEAR(node->getPositionX(), 100.0f + 30.0f * 30.0f / 60.0f, 0.01f);
    body->setAngularVelocityLimit(0.5f);
    stage.step(2);
    // The limit is applied on the next steps, so the spin set by the torque must come down to 0.5
    // or less.
    EXPECT_LE(std::fabs(body->getAngularVelocity()), 0.5f + 1e-6f);
}

// The library aborts on NaN and negative values where it expects sane ones: such input is
// ignored and the body goes on as before.
TEST(PhysicsBodyWorldTest, NonFiniteAndNegativeInputIsIgnored)
{
    engine_test::PhysicsStage stage;
    Node* node = nodeWithBody(PhysicsBody::createBox(Size(10, 10)), Point(100, 300));
    stage.scene->addChild(node);
    PhysicsBody* body = node->getPhysicsBody();
    PhysicsShape* shape = body->getShapes().front();
    const float inf = std::numeric_limits<float>::infinity();

    // Every setter below gets a NaN, an infinity or a negative value, and the world runs one step
    // with all of them in place.
    node->setPosition(kNaN, 5);
    node->setRotation(kNaN);
    body->setVelocity(Point(inf, 0));
    body->setAngularVelocity(kNaN);
    body->applyForce(Point(kNaN, 0));
    body->applyImpulse(Point(0, inf));
    body->applyTorque(kNaN);
    body->setVelocityLimit(kNaN);
    body->setAngularVelocityLimit(-1);
    shape->setFriction(-1);
    shape->setRestitution(kNaN);
    shape->setDensity(kNaN);
    shape->setMass(kNaN);
    stage.world->setGravity(Point(0, kNaN));
    stage.world->setSpeed(kNaN);
    stage.step(1);
    // The speed is restored so the later steps run normally.
    stage.world->setSpeed(1);

    // Friction and restitution keep 0.5, mass keeps 0.1 x 100 = 10, gravity keeps -98, and the
    // velocity limit stays infinite.
    EXPECT_FLOAT_EQ(shape->getFriction(), 0.5f);
    EXPECT_FLOAT_EQ(shape->getRestitution(), 0.5f);
    EXPECT_FLOAT_EQ(shape->getMass(), 10.0f);
    EXPECT_FLOAT_EQ(stage.world->getGravity().y, -98.0f);
    EXPECT_TRUE(std::isinf(body->getVelocityLimit()));
    stage.step(30);
    EXPECT_TRUE(std::isfinite(node->getPositionY()));
    EXPECT_LT(node->getPositionY(), 300.0f);
    // The NaN x position and the NaN or infinite horizontal inputs were all dropped, so x is still
    // exactly 100 after falling.
    EXPECT_FLOAT_EQ(body->getPosition().x, 100.0f);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
}
