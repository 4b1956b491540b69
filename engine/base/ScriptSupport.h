#pragma once

namespace engine {

class Node;
class Ref;

// Node lifecycle events a script engine could be told about.
enum ScriptNodeEvent
{
    kNodeOnEnter = 0,
    kNodeOnExit,
    kNodeOnEnterTransitionDidFinish,
    kNodeOnExitTransitionDidStart,
    kNodeOnCleanup
};

// What a script-binding engine would implement. Objects consult it only when they carry a
// script id, script type or script handler, and nothing in the game sets one.
class ScriptEngineProtocol
{
public:
    virtual ~ScriptEngineProtocol() = default;

    // The object is being destroyed; the engine forgets its script counterpart.
    virtual void removeScriptObjectByObject(Ref* object) = 0;
    virtual int executeNodeEvent(Node* node, int action) = 0;
    virtual int executeSchedule(int handler, float dt, Node* node) = 0;
};

// Process-wide holder of the script engine; the engine is null unless one is registered.
class ScriptEngineManager
{
public:
    static ScriptEngineManager* getInstance();

    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
    // Not owned: the caller keeps the engine alive while it is registered.
    void setScriptEngine(ScriptEngineProtocol* engine) { _scriptEngine = engine; }
    void removeScriptEngine() { _scriptEngine = nullptr; }

private:
    ScriptEngineManager() = default;

    ScriptEngineProtocol* _scriptEngine = nullptr;
};

} // namespace engine
