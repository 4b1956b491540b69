#include "engine/base/AutoreleasePool.h"

#include <algorithm>

#include "engine/base/Ref.h"

namespace engine {

namespace {
PoolManager* s_poolManager = nullptr;
}

AutoreleasePool::AutoreleasePool(const std::string& name)
    : _name(name)
{
    _managedObjects.reserve(150);
    PoolManager::getInstance()->push(this);
}

AutoreleasePool::~AutoreleasePool()
{
    // Destructors run by the clear may autorelease more objects into this pool.
    while (!_managedObjects.empty())
        clear();
    PoolManager::getInstance()->pop();
}

void AutoreleasePool::addObject(Ref* object)
{
    _managedObjects.push_back(object);
}

void AutoreleasePool::clear()
{
    // Walk a swapped-out list: a destructor that autoreleases while we release must not
    // reallocate the vector under the loop. Such objects wait for the next clear.
    std::vector<Ref*> releasing;
    releasing.swap(_managedObjects);
    for (Ref* object : releasing)
        object->release();
    if (_managedObjects.empty()) {
        releasing.clear();
        _managedObjects.swap(releasing); // keep the reserved capacity
    }
}

bool AutoreleasePool::contains(const Ref* object) const
{
    return std::find(_managedObjects.begin(), _managedObjects.end(), object) != _managedObjects.end();
}

PoolManager* PoolManager::getInstance()
{
    if (!s_poolManager) {
        s_poolManager = new PoolManager();
        // The engine pool pushes itself; pushing it again gives the two bottom entries
        // that pop and teardown rely on.
        auto* enginePool = new AutoreleasePool("engine autorelease pool");
        s_poolManager->push(enginePool);
    }
    return s_poolManager;
}

void PoolManager::destroyInstance()
{
    // The manager stays reachable while it tears down, so pools popping themselves find it.
    delete s_poolManager;
    s_poolManager = nullptr;
}

PoolManager::~PoolManager()
{
    while (!_releasePoolStack.empty()) {
        AutoreleasePool* pool = _releasePoolStack.back();
        _releasePoolStack.pop_back();
        delete pool;
    }
}

void PoolManager::push(AutoreleasePool* pool)
{
    _releasePoolStack.push_back(pool);
    _currentPool = pool;
}

void PoolManager::pop()
{
    if (_releasePoolStack.empty())
        return;
    _releasePoolStack.pop_back();
    if (_releasePoolStack.size() > 1)
        _currentPool = _releasePoolStack.back();
}

} // namespace engine
