#include "engine/base/Ref.h"

#include <atomic>
#include <cassert>
#include <unordered_map>

#include "engine/base/AutoreleasePool.h"
#include "engine/base/ScriptSupport.h"

namespace engine {

namespace {
// Objects are also constructed on the texture loader thread, so the id counter is atomic.
std::atomic<unsigned int> s_objectCount{0};

// The alive flags handed out, by object. Only objects that issued one have an entry.
std::unordered_map<const Ref*, std::shared_ptr<bool>>& aliveFlags()
{
    static std::unordered_map<const Ref*, std::shared_ptr<bool>> flags;
    return flags;
}
}

Ref::Ref()
    : _referenceCount(1)
    , _id(++s_objectCount)
    , _scriptObjectId(0)
{
}

Ref::~Ref()
{
    if (_aliveFlagIssued) {
        auto it = aliveFlags().find(this);
        if (it != aliveFlags().end()) {
            *it->second = false;
            aliveFlags().erase(it);
        }
    }
    // Only objects bound to a script object have anything for a script engine to forget.
    if (_scriptObjectId != 0)
    {
        if (ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine())
            engine->removeScriptObjectByObject(this);
    }
}

std::shared_ptr<const bool> Ref::getAliveFlag()
{
    std::shared_ptr<bool>& flag = aliveFlags()[this];
    if (!flag)
        flag = std::make_shared<bool>(true);
    _aliveFlagIssued = true;
    return flag;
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
