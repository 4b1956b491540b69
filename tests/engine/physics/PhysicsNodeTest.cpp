#include <gtest/gtest.h>

#include "engine/2d/Node.h"
#include "engine/physics/PhysicsBody.h"
#include "engine/physics/PhysicsBodyInfo.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PhysicsWorldInfo.h"
#include "tests/engine/physics/PhysicsStage.h"

using namespace engine;

namespace {

Node* nodeWithBody(const Point& position)
{
    Node* node = Node::create();
    node->setPhysicsBody(PhysicsBody::createBox(Size(10, 10)));
    node->setPosition(position);
    return node;
}

bool inSpace(PhysicsWorld* world, Node* node)
{
    return world->getWorldInfo()->containsBody(node->getPhysicsBody()->getBodyInfo()->getBody());
}

} // namespace

TEST(PhysicsNodeTest, BodyTakesTheNodesPlaceAndForcesTheAnchorToTheCentre)
{
    engine_test::PhysicsStage stage;
    Node* parent = Node::create();
    parent->setPosition(50, 20);
    stage.scene->addChild(parent);
    Node* node = Node::create();
    node->setAnchorPoint(Point(0, 0));
    node->setPosition(10, 10);
    node->setRotation(30);

    PhysicsBody* body = PhysicsBody::createCircle(5);
    node->setPhysicsBody(body);
    EXPECT_EQ(node->getPhysicsBody(), body);
    EXPECT_EQ(body->getNode(), node);
    EXPECT_FLOAT_EQ(node->getAnchorPoint().x, 0.5f);
    EXPECT_FLOAT_EQ(body->getPosition().x, 10.0f);
    EXPECT_NEAR(body->getRotation(), 30.0f, 1e-4f);

    // Added below a node of the scene: placed in world space, and in the world.
    parent->addChild(node);
    EXPECT_FLOAT_EQ(body->getPosition().x, 60.0f);
    EXPECT_FLOAT_EQ(body->getPosition().y, 30.0f);
    EXPECT_EQ(body->getWorld(), stage.world);

    node->setAnchorPoint(Point(0, 0));
    EXPECT_FLOAT_EQ(node->getAnchorPoint().x, 0.5f);

    // Moving the node moves the body to its world position; the next step starts there.
    node->setPosition(100, 200);
    EXPECT_FLOAT_EQ(body->getPosition().x, 150.0f);
    EXPECT_FLOAT_EQ(body->getPosition().y, 220.0f);
    node->setRotation3D(glm::vec3(0, 0, 45));
    EXPECT_NEAR(body->getRotation(), 45.0f, 1e-4f);
    stage.step(1);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100.0f);
    EXPECT_LE(node->getPositionY(), 200.0f);
    EXPECT_TRUE(inSpace(stage.world, node));
}

TEST(PhysicsNodeTest, GrandchildBodyJoinsWhenItsSubtreeIsAdded)
{
    engine_test::PhysicsStage stage;
    Node* top = Node::create();
    Node* middle = Node::create();
    Node* grandchild = nodeWithBody(Point(5, 5));
    middle->addChild(grandchild);
    top->addChild(middle);
    EXPECT_EQ(grandchild->getPhysicsBody()->getWorld(), nullptr);

    stage.scene->addChild(top);
    EXPECT_EQ(grandchild->getPhysicsBody()->getWorld(), stage.world);
    EXPECT_TRUE(inSpace(stage.world, grandchild));

    // Added below a node already on stage, too.
    Node* late = nodeWithBody(Point(9, 9));
    middle->addChild(late);
    EXPECT_EQ(late->getPhysicsBody()->getWorld(), stage.world);
}

// Removing a node takes every body of its subtree out of the world, not only its own: the
// others would go on being simulated and written back to nodes that are off stage or freed.
TEST(PhysicsNodeTest, RemovingAParentRemovesItsDescendantsBodies)
{
    engine_test::PhysicsStage stage;
    Node* parent = nodeWithBody(Point(100, 300));
    Node* child = nodeWithBody(Point(10, 0));
    Node* plain = Node::create();
    Node* grandchild = nodeWithBody(Point(0, 10));
    plain->addChild(grandchild);
    parent->addChild(child);
    parent->addChild(plain);
    stage.scene->addChild(parent);
    Node* other = nodeWithBody(Point(300, 300));
    stage.scene->addChild(other);
    ASSERT_EQ(stage.world->getAllBodies().size(), 4u);

    parent->retain();
    parent->removeFromParent();
    EXPECT_EQ(stage.world->getAllBodies().size(), 1u);
    for (Node* node : {parent, child, grandchild}) {
        EXPECT_EQ(node->getPhysicsBody()->getWorld(), nullptr);
        EXPECT_FALSE(inSpace(stage.world, node));
    }
    const float y = grandchild->getPositionY();
    stage.step(30);
    EXPECT_FLOAT_EQ(grandchild->getPositionY(), y);
    EXPECT_LT(other->getPositionY(), 300.0f);

    // Freed while the world steps on: nothing may reach the freed nodes (ASan).
    parent->release();
    stage.step(30);
    EXPECT_EQ(stage.world->getAllBodies().size(), 1u);
}

TEST(PhysicsNodeTest, RemovingAllChildrenRemovesTheirSubtreesBodies)
{
    engine_test::PhysicsStage stage;
    Node* holder = Node::create();
    stage.scene->addChild(holder);
    Node* child = Node::create();
    child->addChild(nodeWithBody(Point(0, 0)));
    holder->addChild(child);
    holder->addChild(nodeWithBody(Point(20, 0)));
    ASSERT_EQ(stage.world->getAllBodies().size(), 2u);

    holder->removeAllChildren();
    EXPECT_TRUE(stage.world->getAllBodies().empty());
    stage.step(10);
}

// A node freed while its body is in a world takes the body out with it.
TEST(PhysicsNodeTest, NodeDestroyedWithABodyLeavesNothingInTheWorld)
{
    engine_test::PhysicsStage stage;
    Node* node = nodeWithBody(Point(200, 200));
    node->retain();
    PhysicsBody* body = node->getPhysicsBody();
    body->retain();
    stage.world->addBody(body);
    stage.step(5);
    ASSERT_EQ(stage.world->getAllBodies().size(), 1u);
    EXPECT_LT(node->getPositionY(), 200.0f);

    node->release(); // the last reference
    EXPECT_TRUE(stage.world->getAllBodies().empty());
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_EQ(body->getNode(), nullptr);
    EXPECT_FALSE(stage.world->getWorldInfo()->containsBody(body->getBodyInfo()->getBody()));
    stage.step(30);
    body->release();
    stage.step(1);
}

TEST(PhysicsNodeTest, ReplacingABodyInAWorldPutsTheNewOneThere)
{
    engine_test::PhysicsStage stage;
    Node* node = nodeWithBody(Point(200, 200));
    stage.scene->addChild(node);
    PhysicsBody* old = node->getPhysicsBody();
    old->retain();

    PhysicsBody* replacement = PhysicsBody::createCircle(4);
    node->setPhysicsBody(replacement);
    EXPECT_EQ(old->getWorld(), nullptr);
    EXPECT_EQ(old->getNode(), nullptr);
    EXPECT_EQ(replacement->getWorld(), stage.world);
    EXPECT_EQ(replacement->getNode(), node);
    EXPECT_EQ(stage.world->getAllBodies().size(), 1u);
    old->release();

    // One body, one node: giving it to another node takes it from this one.
    Node* other = Node::create();
    other->setPhysicsBody(replacement);
    EXPECT_EQ(node->getPhysicsBody(), nullptr);
    EXPECT_EQ(replacement->getNode(), other);

    node->setPhysicsBody(nullptr);
    EXPECT_EQ(other->getPhysicsBody(), replacement);
}
