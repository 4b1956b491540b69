#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "engine/2d/Node.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/physics/EventListenerPhysicsContact.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsBodyInfo.h"
#include "engine/physics/PhysicsContact.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PhysicsWorldInfo.h"
#include "tests/engine/physics/PhysicsStage.h"

using namespace engine;

namespace {

// The masks and group of one shape.
struct Filter
{
    int category = -1;
    int collision = -1;
    int contactTest = 0;
    int group = 0;
};

struct MaskCase
{
    const char* name;
    Filter floor;
    Filter box;
    bool beginResult;
    bool preSolveResult;
    const char* events; // B begin, P pre-solve, Q post-solve, S separate; (..) a run of one or more
    bool boxRests;
};

void applyFilter(PhysicsShape* shape, const Filter& filter)
{
    shape->setCategoryBitmask(filter.category);
    shape->setCollisionBitmask(filter.collision);
    shape->setContactTestBitmask(filter.contactTest);
    shape->setGroup(filter.group);
}

// Runs of pre- and post-solves collapse: "BPQPQPQS" reads "B(PQ)S", "BPPPS" reads "B(P)S".
std::string collapse(const std::string& events)
{
    std::string out = std::regex_replace(events, std::regex("(PQ)+"), "(PQ)");
    return std::regex_replace(out, std::regex("P+(?=S|$)"), "(P)");
}

// No bounce: a dropped box stays on the floor from its first touch.
const PhysicsMaterial kDull(0.1f, 0.0f, 0.5f);

Node* nodeWithBody(PhysicsBody* body, const Point& position)
{
    Node* node = Node::create();
    node->setPhysicsBody(body);
    node->setPosition(position);
    return node;
}

// One segment from (40, 100) to (440, 100): one library shape, so one contact per toucher.
Node* floorNode()
{
    const Point points[] = {Point(40, 100), Point(440, 100)};
    return nodeWithBody(PhysicsBody::createEdgeChain(points, 2, kDull), Point::ZERO);
}

class PhysicsContactTest : public ::testing::TestWithParam<MaskCase>
{
};

// A box dropped on the floor, left there for two seconds, then lifted away.
TEST_P(PhysicsContactTest, MasksDecideCollisionAndWhichStagesAreReported)
{
    const MaskCase& c = GetParam();
    engine_test::PhysicsStage stage;
    Node* floor = floorNode();
    Node* box = nodeWithBody(PhysicsBody::createBox(Size(20, 20), kDull), Point(240, 130));
    applyFilter(floor->getPhysicsBody()->getShapes().front(), c.floor);
    applyFilter(box->getPhysicsBody()->getShapes().front(), c.box);
    stage.scene->addChild(floor);
    stage.scene->addChild(box);

    std::string events;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact& contact) {
        events += 'B';
        EXPECT_EQ(contact.getEventCode(), PhysicsContact::EventCode::BEGIN);
        EXPECT_EQ(contact.getWorld(), stage.world);
        return c.beginResult;
    };
    listener->onContactPreSolve = [&](PhysicsContact& contact, PhysicsContactPreSolve&) {
        events += 'P';
        EXPECT_EQ(contact.getEventCode(), PhysicsContact::EventCode::PRESOLVE);
        return c.preSolveResult;
    };
    listener->onContactPostSolve = [&](PhysicsContact& contact, const PhysicsContactPostSolve&) {
        events += 'Q';
        EXPECT_EQ(contact.getEventCode(), PhysicsContact::EventCode::POSTSOLVE);
    };
    listener->onContactSeparate = [&](PhysicsContact& contact) {
        events += 'S';
        EXPECT_EQ(contact.getEventCode(), PhysicsContact::EventCode::SEPARATE);
    };
    stage.director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, stage.scene);

    stage.step(120);
    if (c.boxRests)
        EXPECT_NEAR(box->getPositionY(), 111.0f, 0.2f);
    else
        EXPECT_LT(box->getPositionY(), 80.0f);

    box->setPosition(240, 400);
    stage.step(2);
    EXPECT_EQ(collapse(events), c.events) << events;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhysicsContactTest,
    ::testing::Values(
        // Default masks collide and report nothing.
        MaskCase{"DefaultsCollideSilently", {}, {}, true, true, "", true},
        MaskCase{"BothTestMasksReportEveryStage", {-1, -1, 1, 0}, {-1, -1, 1, 0}, true, true, "B(PQ)S", true},
        // Notification needs both directions; without it the pair still collides every step.
        MaskCase{"OneSidedTestCollidesSilently", {-1, -1, 0, 0}, {-1, -1, 1, 0}, true, true, "", true},
        MaskCase{"CategoriesMatchTestsBothWays", {1, -1, 2, 0}, {2, -1, 1, 0}, true, true, "B(PQ)S", true},
        MaskCase{"CategoryMissesTheOtherTest", {-1, -1, 1, 0}, {2, -1, 1, 0}, true, true, "", true},
        // Not colliding, but reported: begin and separate only, and the box falls through.
        MaskCase{"BoxCollisionMaskExcludesFloor", {-1, -1, 1, 0}, {-1, 0, 1, 0}, true, true, "BS", false},
        MaskCase{"FloorCategoryOutsideBoxCollision", {3, -1, 1, 0}, {1, 4, 3, 0}, true, true, "BS", false},
        MaskCase{"BeginFalsePassesThrough", {-1, -1, 1, 0}, {-1, -1, 1, 0}, false, true, "BS", false},
        // Pre-solve false skips each step's collision; the library asks again every step.
        MaskCase{"PreSolveFalseSkipsEveryStep", {-1, -1, 1, 0}, {-1, -1, 1, 0}, true, false, "B(P)S", false},
        // One negative group never collides, not even reported; one positive group always does.
        MaskCase{"SameNegativeGroupNeverMeets", {-1, -1, 1, -1}, {-1, -1, 1, -1}, true, true, "", false},
        MaskCase{"SamePositiveGroupOverridesMasks", {-1, 0, 1, 3}, {-1, 0, 1, 3}, true, true, "B(PQ)S", true},
        MaskCase{"DifferentGroupsFollowMasks", {-1, 0, 1, 2}, {-1, 0, 1, 3}, true, true, "BS", false}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// A pair refused at its begin passes through for the rest of that contact; a new touch after
// the separation is asked about again.
TEST(PhysicsContactAgainTest, NewTouchAfterSeparationAsksAgain)
{
    engine_test::PhysicsStage stage;
    Node* floor = floorNode();
    Node* box = nodeWithBody(PhysicsBody::createBox(Size(20, 20), kDull), Point(240, 130));
    floor->getPhysicsBody()->setContactTestBitmask(1);
    box->getPhysicsBody()->setContactTestBitmask(1);
    stage.scene->addChild(floor);
    stage.scene->addChild(box);

    std::string events;
    bool accept = false;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact&) {
        events += 'B';
        return accept;
    };
    listener->onContactSeparate = [&](PhysicsContact&) { events += 'S'; };
    stage.director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, stage.scene);

    stage.step(90);
    EXPECT_EQ(events, "BS");
    EXPECT_LT(box->getPositionY(), 80.0f);

    accept = true;
    box->setPosition(240, 130);
    box->getPhysicsBody()->setVelocity(Point::ZERO);
    stage.step(90);
    EXPECT_EQ(events, "BSB");
    EXPECT_NEAR(box->getPositionY(), 111.0f, 0.2f);
}

// Contact data: the points and normal of the touch, kept one generation back.
TEST(PhysicsContactDataTest, BeginAndPreSolveSeeWhereThePairTouches)
{
    engine_test::PhysicsStage stage;
    Node* floor = floorNode();
    Node* box = nodeWithBody(PhysicsBody::createBox(Size(20, 20), kDull), Point(240, 130));
    floor->getPhysicsBody()->setContactTestBitmask(1);
    box->getPhysicsBody()->setContactTestBitmask(1);
    stage.scene->addChild(floor);
    stage.scene->addChild(box);

    int begins = 0;
    int preSolves = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact& contact) {
        ++begins;
        const PhysicsContactData* data = contact.getContactData();
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(contact.getPreContactData(), nullptr);
        if (data) {
            EXPECT_GE(data->count, 1);
            EXPECT_LE(data->count, 2);
            for (int i = 0; i < data->count; ++i)
                EXPECT_NEAR(data->points[i].y, 100.0f, 2.0f);
            EXPECT_NEAR(std::abs(data->normal.y), 1.0f, 1e-3f);
        }
        return true;
    };
    listener->onContactPreSolve = [&](PhysicsContact& contact, PhysicsContactPreSolve& solve) {
        ++preSolves;
        EXPECT_NE(contact.getPreContactData(), nullptr);
        EXPECT_FLOAT_EQ(solve.getFriction(), 0.25f); // 0.5 x 0.5
        return true;
    };
    stage.director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, stage.scene);
    stage.step(60);
    EXPECT_EQ(begins, 1);
    EXPECT_GT(preSolves, 1);
}

TEST(PhysicsContactListenerTest, ListenerWithNoCallbackIsNotAvailable)
{
    engine_test::PhysicsStage stage;
    auto* listener = EventListenerPhysicsContact::create();
    EXPECT_FALSE(listener->checkAvailable());
    EXPECT_EQ(listener->getListenerID(), "PhysicsContactEvent");
    listener->onContactSeparate = [](PhysicsContact&) {};
    EXPECT_TRUE(listener->checkAvailable());
    EventListenerPhysicsContact* copy = listener->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->checkAvailable());
    EXPECT_FALSE(copy->onContactBegin);
    EXPECT_TRUE(copy->onContactSeparate);
    EXPECT_EQ(PhysicsContact::construct(nullptr, nullptr), nullptr);
}

// A node hit by the box leaves the scene from inside the begin callback. The space is locked
// then; its body leaves once the step is over, and nothing aborts. A node that is destroyed on
// the way gets no separate event; one that lives on does.
class PhysicsRemovalTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(PhysicsRemovalTest, BodyRemovedInsideBeginIsGoneAfterTheStep)
{
    const bool keepNode = GetParam();
    engine_test::PhysicsStage stage;
    Node* floor = floorNode();
    Node* box = nodeWithBody(PhysicsBody::createBox(Size(20, 20), kDull), Point(240, 130));
    floor->getPhysicsBody()->setContactTestBitmask(1);
    box->getPhysicsBody()->setContactTestBitmask(1);
    stage.scene->addChild(floor);
    stage.scene->addChild(box);
    PhysicsBody* body = box->getPhysicsBody();
    body->retain();
    if (keepNode)
        box->retain();

    std::string events;
    int stepOfRemoval = -1;
    int step = 0;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact& contact) {
        events += 'B';
        stepOfRemoval = step;
        EXPECT_TRUE(stage.world->getWorldInfo()->isLocked());
        box->removeFromParent();
        return true;
    };
    listener->onContactPreSolve = [&](PhysicsContact&, PhysicsContactPreSolve&) {
        events += 'P';
        return true;
    };
    listener->onContactPostSolve = [&](PhysicsContact&, const PhysicsContactPostSolve&) { events += 'Q'; };
    listener->onContactSeparate = [&](PhysicsContact& contact) {
        events += 'S';
        EXPECT_NE(contact.getShapeA()->getBody(), nullptr);
        EXPECT_NE(contact.getShapeB()->getBody(), nullptr);
    };
    stage.director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, stage.scene);

    for (step = 0; step < 60 && stepOfRemoval < 0; ++step)
        stage.step(1);
    ASSERT_GE(stepOfRemoval, 0);
    EXPECT_EQ(stage.world->getAllBodies().size(), 1u);
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_FALSE(stage.world->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));
    EXPECT_EQ(body->getNode(), keepNode ? box : nullptr);
    EXPECT_EQ(events, keepNode ? "BPQS" : "BPQ");

    stage.step(60);
    EXPECT_EQ(events, keepNode ? "BPQS" : "BPQ");
    if (keepNode)
        box->release();
    body->release();
}

INSTANTIATE_TEST_SUITE_P(NodeKeptOrDestroyed, PhysicsRemovalTest, ::testing::Bool());

// Additions and type changes asked for inside a callback wait for the end of the step too.
TEST(PhysicsLockedSpaceTest, AdditionsAndTypeChangesInsideACallbackWaitForTheStepToEnd)
{
    engine_test::PhysicsStage stage;
    Node* floor = floorNode();
    Node* box = nodeWithBody(PhysicsBody::createBox(Size(20, 20), kDull), Point(240, 130));
    floor->getPhysicsBody()->setContactTestBitmask(1);
    box->getPhysicsBody()->setContactTestBitmask(1);
    stage.scene->addChild(floor);
    stage.scene->addChild(box);

    Node* added = nullptr;
    auto* listener = EventListenerPhysicsContact::create();
    listener->onContactBegin = [&](PhysicsContact&) {
        added = nodeWithBody(PhysicsBody::createCircle(5), Point(100, 300));
        added->getPhysicsBody()->addShape(PhysicsShapeCircle::create(3, PHYSICSBODY_MATERIAL_DEFAULT, Point(6, 0)));
        stage.scene->addChild(added);
        box->getPhysicsBody()->setDynamic(false);
        box->getPhysicsBody()->addShape(PhysicsShapeBox::create(Size(4, 4), PHYSICSBODY_MATERIAL_DEFAULT, Point(0, 14)));
        return true;
    };
    stage.director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, stage.scene);
    for (int i = 0; i < 60 && !added; ++i)
        stage.step(1);
    ASSERT_NE(added, nullptr);

    cpBody* addedBody = added->getPhysicsBody()->getBodyInfo()->getBody();
    EXPECT_TRUE(stage.world->getWorldInfo()->containsBody(addedBody));
    int shapesInSpace = 0;
    cpBodyEachShape(addedBody, [](cpBody*, cpShape* shape, void* count) {
        if (cpShapeGetSpace(shape))
            ++*static_cast<int*>(count);
    }, &shapesInSpace);
    EXPECT_EQ(shapesInSpace, 2);
    EXPECT_EQ(cpBodyGetType(box->getPhysicsBody()->getBodyInfo()->getBody()), CP_BODY_TYPE_KINEMATIC);

    // The last step's position correction still lands; after that the box holds still.
    stage.step(1);
    const float y = box->getPositionY();
    stage.step(30);
    EXPECT_FLOAT_EQ(box->getPositionY(), y);
    EXPECT_LT(added->getPositionY(), 300.0f);
}

} // namespace
