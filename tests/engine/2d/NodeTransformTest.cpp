/*
 * Checks how a Node turns its position, anchor, rotation, skew, scale and parents into transforms,
 * by pushing points through the matrices and comparing the results with values worked out by hand.
 * The fixture's toParent multiplies a point, with z 0 and w 1, by getNodeToParentTransform and
 * keeps x and y. EXPECT_POINT_NEAR compares both coordinates within kTolerance. Nodes come from
 * Node::create and are never released by hand, and TearDown destroys the PoolManager singleton
 * after each test. Table-driven tests build a fresh node for each case, so one case's setters
 * never carry into the next.
 */
#include <gtest/gtest.h>

#include <glm/gtc/type_ptr.hpp>

#include "engine/2d/Node.h"
#include "engine/base/AutoreleasePool.h"

using namespace engine;

namespace {

// Sines and cosines of angles such as 90 degrees do not come out as exact zeros in float, so exact
// comparisons would fail where 0 is expected.
const float kTolerance = 1e-3f;

// Evaluates actual once into _p, so an expression such as a toParent call runs a single time. The
// do-while(0) wrapper makes the macro one statement that takes a trailing semicolon.
#define EXPECT_POINT_NEAR(actual, ex, ey)                                                                              \
    do {                                                                                                               \
        const Point _p = (actual);                                                                                     \
        EXPECT_NEAR(_p.x, (ex), kTolerance);                                                                           \
        EXPECT_NEAR(_p.y, (ey), kTolerance);                                                                           \
    } while (0)

class NodeTransformTest : public ::testing::Test
{
protected:
    void TearDown() override { PoolManager::destroyInstance(); }

    Point toParent(Node* node, const Point& p)
    {
        // A w of 1 makes the matrix's translation column apply, and z 0 puts the point in the
        // node's own plane.
        const glm::vec4 v = node->getNodeToParentTransform() * glm::vec4(p.x, p.y, 0.0f, 1.0f);
        return Point(v.x, v.y);
    }
};

} // namespace

// Node space is y-up, so a 90 degree clockwise turn sends (1, 0) to (0, -1) and (0, 1) to (1, 0).
// setRotation also sets both rotation skews to the same angle.
TEST_F(NodeTransformTest, PositiveRotationTurnsClockwise)
{
    Node* node = Node::create();
    node->setRotation(90.0f);
    EXPECT_POINT_NEAR(toParent(node, Point(1, 0)), 0.0f, -1.0f);
    EXPECT_POINT_NEAR(toParent(node, Point(0, 1)), 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(node->getRotationSkewX(), 90.0f);
    EXPECT_FLOAT_EQ(node->getRotationSkewY(), 90.0f);
}

TEST_F(NodeTransformTest, EachAngleSkewAndScaleMovesTheAxisItNames)
{
    struct Case
    {
        const char* name;
        // Each table entry's captureless lambda converts to this plain function pointer.
        void (*set)(Node*);
        glm::vec3 in, out;
    };
    // Worked values: skew X of 45 shears by tan 45 = 1, so (0, 1) goes to (1, 1). A 90 degree turn
    // about Y sends (1, 0, 0) to (0, 0, -1). Position Z adds 4 to the z of every point.
    const Case cases[] = {
        // Rotation-skew X turns the Y axis, rotation-skew Y the X axis; both clockwise.
        {"rotation-skew X, y axis", [](Node* n) { n->setRotationSkewX(90); }, {0, 1, 0}, {1, 0, 0}},
        {"rotation-skew X, x axis", [](Node* n) { n->setRotationSkewX(90); }, {1, 0, 0}, {1, 0, 0}},
        {"rotation-skew Y, x axis", [](Node* n) { n->setRotationSkewY(90); }, {1, 0, 0}, {0, -1, 0}},
        {"rotation-skew Y, y axis", [](Node* n) { n->setRotationSkewY(90); }, {0, 1, 0}, {0, 1, 0}},
        {"skew X", [](Node* n) { n->setSkewX(45); }, {0, 1, 0}, {1, 1, 0}},
        {"skew X, x axis", [](Node* n) { n->setSkewX(45); }, {1, 0, 0}, {1, 0, 0}},
        {"skew Y", [](Node* n) { n->setSkewY(45); }, {1, 0, 0}, {1, 1, 0}},
        {"skew Y, y axis", [](Node* n) { n->setSkewY(45); }, {0, 1, 0}, {0, 1, 0}},
        {"rotation about Y", [](Node* n) { n->setRotation3D(glm::vec3(0, 90, 0)); }, {1, 0, 0}, {0, 0, -1}},
        {"rotation about X", [](Node* n) { n->setRotation3D(glm::vec3(90, 0, 0)); }, {0, 1, 0}, {0, 0, 1}},
        {"scale Z", [](Node* n) { n->setScaleZ(3); }, {0, 0, 1}, {0, 0, 3}},
        {"position Z", [](Node* n) { n->setPositionZ(4); }, {1, 0, 0}, {1, 0, 4}},
    };
    for (const Case& c : cases) {
        Node* node = Node::create();
        c.set(node);
        const glm::vec4 v = node->getNodeToParentTransform() * glm::vec4(c.in, 1.0f);
        EXPECT_NEAR(v.x, c.out.x, kTolerance) << c.name;
        EXPECT_NEAR(v.y, c.out.y, kTolerance) << c.name;
        EXPECT_NEAR(v.z, c.out.z, kTolerance) << c.name;
    }
}

// The anchor in points is the anchor times the content size: 0.25 × 100 = 25 and 0.75 × 50 = 37.5.
// Rotation, scale and skew all pivot on it, so in every case that point must land exactly on the
// position.
TEST_F(NodeTransformTest, AnchorLandsAtThePositionWithAndWithoutSkew)
{
    struct Case
    {
        float rotation, scaleX, scaleY, skewX, skewY;
    };
    const Case cases[] = {
        {0, 1, 1, 0, 0},   {30, 2, 0.5f, 0, 0}, {0, 1, 1, 20, 0},
        {0, 1, 1, 0, 15},  {45, 1.5f, 2, 10, -25},
    };
    for (const Case& c : cases) {
        Node* node = Node::create();
        node->setContentSize(Size(100, 50));
        node->setAnchorPoint(Point(0.25f, 0.75f));
        node->setPosition(30, 40);
        node->setRotation(c.rotation);
        node->setScale(c.scaleX, c.scaleY);
        node->setSkewX(c.skewX);
        node->setSkewY(c.skewY);
        // Tags any failure inside the loop with the case's rotation and skews.
        SCOPED_TRACE(::testing::Message() << "rotation " << c.rotation << " skew " << c.skewX << "," << c.skewY);
        EXPECT_POINT_NEAR(node->getAnchorPointInPoints(), 25.0f, 37.5f);
        EXPECT_POINT_NEAR(toParent(node, node->getAnchorPointInPoints()), 30.0f, 40.0f);
    }
}

TEST_F(NodeTransformTest, IgnoringTheAnchorPutsTheLowerLeftCornerAtThePosition)
{
    Node* node = Node::create();
    node->setContentSize(Size(100, 50));
    node->setAnchorPoint(Point(0.5f, 0.5f));
    node->setPosition(30, 40);
    // The anchor in points is (50, 25), so the lower-left corner sits at the position minus it:
    // (30 - 50, 40 - 25) = (-20, 15).
    EXPECT_POINT_NEAR(toParent(node, Point(0, 0)), -20.0f, 15.0f);

    node->ignoreAnchorPointForPosition(true);
    EXPECT_TRUE(node->isIgnoreAnchorPointForPosition());
    EXPECT_POINT_NEAR(toParent(node, Point(0, 0)), 30.0f, 40.0f);

    // Rotation and scale still pivot on the anchor, which stays where it was.
    node->setRotation(90.0f);
    node->setScale(2.0f);
    // The content centre (50, 25) is the anchor. Once the anchor is ignored, it sits at the
    // position plus (50, 25) = (80, 65), and turning and scaling about it leave it there.
    EXPECT_POINT_NEAR(toParent(node, Point(50, 25)), 80.0f, 65.0f);
}

TEST_F(NodeTransformTest, NestedConversionsRoundTrip)
{
    Node* root = Node::create();
    root->setPosition(100, 200);
    root->setRotation(30);
    root->setScale(2.0f);
    Node* middle = Node::create();
    middle->setContentSize(Size(40, 20));
    middle->setAnchorPoint(Point(0.5f, 0.5f));
    middle->setPosition(-15, 25);
    middle->setRotation(-70);
    middle->setSkewX(12);
    root->addChild(middle);
    Node* leaf = Node::create();
    leaf->setPosition(5, 7);
    leaf->setScale(0.5f, 3.0f);
    leaf->setRotationSkewY(20);
    middle->addChild(leaf);

    // The origin, a unit step, a fractional point and a far one, so both the translation and the
    // linear part are exercised.
    const Point points[] = {Point(0, 0), Point(1, 0), Point(-33.5f, 12.25f), Point(500, -400)};
    for (const Point& p : points) {
        const Point world = leaf->convertToWorldSpace(p);
        EXPECT_POINT_NEAR(leaf->convertToNodeSpace(world), p.x, p.y);
        const Point back = root->convertToWorldSpace(root->convertToNodeSpace(p));
        EXPECT_POINT_NEAR(back, p.x, p.y);
    }
    // The world transform is the ancestors' local transforms applied in turn.
    const Point inRoot = toParent(middle, toParent(leaf, Point(3, 4)));
    const Point inWorld = toParent(root, inRoot);
    EXPECT_POINT_NEAR(leaf->convertToWorldSpace(Point(3, 4)), inWorld.x, inWorld.y);

    // The affine forms agree with the matrices.
    const AffineTransform affine = leaf->getNodeToWorldAffineTransform();
    // The affine form must send the point where the matrix path sends it.
    EXPECT_POINT_NEAR(PointApplyAffineTransform(Point(3, 4), affine), leaf->convertToWorldSpace(Point(3, 4)).x,
                      leaf->convertToWorldSpace(Point(3, 4)).y);
    const AffineTransform inverse = leaf->getWorldToNodeAffineTransform();
    EXPECT_POINT_NEAR(PointApplyAffineTransform(leaf->convertToWorldSpace(Point(3, 4)), inverse), 3.0f, 4.0f);
}

TEST_F(NodeTransformTest, ParentToNodeIsTheInverseOfTheCurrentLocalMatrix)
{
    Node* node = Node::create();
    node->setPosition(10, 20);
    node->setRotation(40);
    node->getParentToNodeTransform(); // cache it
    node->setPosition(-5, 3);         // then move without asking for the local matrix
    const glm::mat4 product = node->getParentToNodeTransform() * node->getNodeToParentTransform();
    const float* e = glm::value_ptr(product);
    // glm stores the matrix column by column, so its diagonal sits at flat indices 0, 5, 10 and
    // 15, exactly those with i % 5 == 0. The product must therefore be the identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(e[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f) << "element " << i;
}

TEST_F(NodeTransformTest, ScaleSettersAndRotation3D)
{
    Node* node = Node::create();
    node->setScale(2.0f);
    // The one-value setScale reaches Z as well; the two-value form below leaves Z at 2.
    EXPECT_FLOAT_EQ(node->getScaleZ(), 2.0f);
    node->setScale(3.0f, 4.0f);
    EXPECT_FLOAT_EQ(node->getScaleX(), 3.0f);
    EXPECT_FLOAT_EQ(node->getScaleY(), 4.0f);
    EXPECT_FLOAT_EQ(node->getScaleZ(), 2.0f);
    // getScale reports 3, the X scale, although Y is 4.
    EXPECT_FLOAT_EQ(node->getScale(), 3.0f);

    node->setRotation3D(glm::vec3(10, 20, 30));
    // setRotation3D feeds its z component, 30, into both rotation skews, while getRotation3D
    // returns the vector unchanged.
    EXPECT_FLOAT_EQ(node->getRotationSkewX(), 30.0f);
    EXPECT_FLOAT_EQ(node->getRotationSkewY(), 30.0f);
    EXPECT_EQ(node->getRotation3D(), glm::vec3(10, 20, 30));
}

TEST_F(NodeTransformTest, PositionZMovesTheGlobalZButPosition3DDoesNot)
{
    Node* node = Node::create();
    node->setPositionZ(5.0f);
    EXPECT_FLOAT_EQ(node->getGlobalZOrder(), 5.0f);
    // In glm's column-major layout [3][2] is the translation's z, so the local matrix moves the
    // node 5 along z.
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform()[3][2], 5.0f);
    node->setPosition3D(glm::vec3(1, 2, 9));
    // setPosition3D moves the matrix to z 9 but leaves the global Z order at the 5 set before.
    EXPECT_FLOAT_EQ(node->getGlobalZOrder(), 5.0f);
    EXPECT_EQ(node->getPosition3D(), glm::vec3(1, 2, 9));
    EXPECT_FLOAT_EQ(node->getNodeToParentTransform()[3][2], 9.0f);
}

TEST_F(NodeTransformTest, BoundingBoxIsTheTransformedContentRectangle)
{
    Node* node = Node::create();
    node->setContentSize(Size(40, 20));
    node->setAnchorPoint(Point(0.5f, 0.5f));
    node->setPosition(100, 100);
    Rect box = node->getBoundingBox();
    // A 40 × 20 content centred on (100, 100) spans x 80 to 120 and y 90 to 110.
    EXPECT_NEAR(box.origin.x, 80, kTolerance);
    EXPECT_NEAR(box.origin.y, 90, kTolerance);
    EXPECT_NEAR(box.size.width, 40, kTolerance);
    node->setRotation(90);
    box = node->getBoundingBox();
    // Turned 90 degrees, the box is 20 wide and 40 high and still centred, so its origin x is 100
    // - 10 = 90.
    EXPECT_NEAR(box.origin.x, 90, kTolerance);
    EXPECT_NEAR(box.size.width, 20, kTolerance);
    EXPECT_NEAR(box.size.height, 40, kTolerance);
}

TEST_F(NodeTransformTest, SetNodeToParentTransformReplacesTheLocalMatrix)
{
    Node* node = Node::create();
    glm::mat4 m(1.0f);
    // m[3][0] is the translation's x in glm's column-major layout, so the matrix moves points 7
    // along x: (1, 1) goes to (8, 1).
    m[3][0] = 7.0f;
    node->setNodeToParentTransform(m);
    EXPECT_POINT_NEAR(toParent(node, Point(1, 1)), 8.0f, 1.0f);
    // The node has no parent, so its world space is its parent space and the replaced matrix alone
    // decides the result.
    EXPECT_POINT_NEAR(node->convertToWorldSpace(Point(0, 0)), 7.0f, 0.0f);
}
