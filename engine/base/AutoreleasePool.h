/*
 * Declares the autorelease pool, a list of Ref pointers each owed one release, and the
 * process-wide PoolManager that stacks pools and tracks the current one.
 */
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace engine {

class Ref;

// Holds one pending release per entry; the director clears the current pool once a frame.
class AutoreleasePool
{
public:
    explicit AutoreleasePool(const std::string& name);
    ~AutoreleasePool();

    void addObject(Ref* object);
    void clear();

    bool contains(const Ref* object) const;
    size_t size() const { return _managedObjects.size(); }
    const std::string& getName() const { return _name; }

private:
    std::vector<Ref*> _managedObjects;
    std::string _name;
};

class PoolManager
{
public:
    static PoolManager* getInstance();
    static void destroyInstance();

    AutoreleasePool* getCurrentPool() const { return _currentPool; }
    void push(AutoreleasePool* pool);
    void pop();

    size_t stackDepth() const { return _releasePoolStack.size(); }
    // Bounds-checked through deque::at, which throws std::out_of_range for a bad index.
    AutoreleasePool* poolAt(size_t index) const { return _releasePoolStack.at(index); }

private:
    PoolManager() = default;
    ~PoolManager();

    std::deque<AutoreleasePool*> _releasePoolStack;
    // Left unchanged by a pop that leaves one pool or none.
    AutoreleasePool* _currentPool = nullptr;
};

} // namespace engine
