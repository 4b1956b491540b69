/*
 * Checks how releasing a Ref reaches the script engine registered with ScriptEngineManager. An
 * object carrying a script object id is reported through removeScriptObjectByObject, while a plain
 * one is not, and with no engine set the object is simply destroyed. RecordingScriptEngine logs
 * what it is told to remove, and the fixture unregisters it after each test because the manager is
 * one shared instance.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/base/ScriptSupport.h"
#include "tests/engine/base/CountingRef.h"

using engine::ScriptEngineManager;

namespace {

// Records what it is asked to forget.
class RecordingScriptEngine : public engine::ScriptEngineProtocol
{
public:
    void removeScriptObjectByObject(engine::Ref* object) override { removed.push_back(object); }
    int executeNodeEvent(engine::Node*, int) override { return 0; }
    int executeSchedule(int, float, engine::Node*) override { return 0; }

    std::vector<engine::Ref*> removed;
};

// An object bound to a script object, as a binding layer would mark it.
struct ScriptBound : engine_test::CountingRef
{
    // Setting the id is what separates this from a plain CountingRef in these tests.
    ScriptBound() { _scriptObjectId = 7; }
};

class ScriptSupportTest : public ::testing::Test
{
protected:
    void TearDown() override { ScriptEngineManager::getInstance()->removeScriptEngine(); }
    RecordingScriptEngine engine;
};

} // namespace

TEST_F(ScriptSupportTest, ManagerIsOneInstanceWithNoEngine)
{
    ScriptEngineManager* manager = ScriptEngineManager::getInstance();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, ScriptEngineManager::getInstance());
    EXPECT_EQ(manager->getScriptEngine(), nullptr);
}

TEST_F(ScriptSupportTest, DestroyingAnOrdinaryObjectNeverReachesTheEngine)
{
    ScriptEngineManager::getInstance()->setScriptEngine(&engine);
    int deaths = 0;
    auto* plain = new engine_test::CountingRef(&deaths);
    plain->release();
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(engine.removed.empty());
}

TEST_F(ScriptSupportTest, DestroyingAScriptBoundObjectTellsTheEngine)
{
    ScriptEngineManager::getInstance()->setScriptEngine(&engine);
    auto* bound = new ScriptBound();
    // The address is kept before release, since bound dangles afterwards and the engine must
    // report this very pointer.
    engine::Ref* address = bound;
    bound->release();
    EXPECT_EQ(engine.removed, std::vector<engine::Ref*>{address});
}

TEST_F(ScriptSupportTest, ScriptBoundObjectWithoutAnEngineIsDestroyedQuietly)
{
    int deaths = 0;
    auto* bound = new ScriptBound();
    bound->deaths = &deaths;
    bound->release();
    EXPECT_EQ(deaths, 1);
}
