#include <gtest/gtest.h>

#include "engine/2d/Node.h"
#include "engine/physics/PhysicsBody.h"
#include "tests/engine/physics/PhysicsStage.h"

using namespace engine;

TEST(PhysicsWorldTest, Smoke)
{
    engine_test::PhysicsStage stage;
    ASSERT_NE(stage.world, nullptr);
    Node* node = Node::create();
    node->setPhysicsBody(PhysicsBody::createBox(Size(20, 20)));
    node->setPosition(100, 200);
    stage.scene->addChild(node);
    stage.step(60);
    EXPECT_LT(node->getPositionY(), 200.0f);
}
