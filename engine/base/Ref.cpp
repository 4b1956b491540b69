#include "engine/base/Ref.h"

#include <atomic>
#include <cassert>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"

namespace engine {

namespace {
// Objects are also constructed on the texture loader thread, so the id counter is atomic.
std::atomic<unsigned int> s_objectCount{0};
}

Ref::Ref()
    : _referenceCount(1)
    , _id(++s_objectCount)
    , _scriptObjectId(0)
{
}

Ref::~Ref()
{
    // Only objects bound to a script object have anything for a script engine to forget.
    if (_scriptObjectId != 0)
    {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptObjectByObject(this);
    }
}

void Ref::retain()
{
    assert(_referenceCount > 0 && "reference count should be greater than 0");
    ++_referenceCount;
}

void Ref::release()
{
    assert(_referenceCount > 0 && "reference count should be greater than 0");
    --_referenceCount;
    if (_referenceCount == 0)
        delete this;
}

Ref* Ref::autorelease()
{
    PoolManager::getInstance()->getCurrentPool()->addObject(this);
    return this;
}

} // namespace engine
