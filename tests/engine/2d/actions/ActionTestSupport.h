#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/2d/Node.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/base/AutoreleasePool.h"
#include "engine/base/StringUtils.h"

namespace action_test {

using Log = std::vector<std::string>;

// An interval action that logs its start, stop and every progress value, can run a hook
// on each update, and counts its own destruction.
class Probe : public engine::ActionInterval
{
public:
    static Probe* create(const std::string& name, float d, Log* log, int* destroyed = nullptr)
    {
        auto* probe = new Probe();
        probe->initWithDuration(d);
        probe->_name = name;
        probe->_log = log;
        probe->_destroyed = destroyed;
        probe->autorelease();
        return probe;
    }

    ~Probe() override
    {
        if (_destroyed)
            ++*_destroyed;
    }

    Probe* clone() const override { return create(_name, _duration, _log, _destroyed); }
    Probe* reverse() const override { return create(_name + "'", _duration, _log, _destroyed); }

    void startWithTarget(engine::Node* target) override
    {
        _log->push_back(_name + ":start");
        ActionInterval::startWithTarget(target);
    }
    void stop() override
    {
        _log->push_back(_name + ":stop");
        ActionInterval::stop();
    }
    void update(float t) override
    {
        // + 0 folds -0 into 0 for the log.
        _log->push_back(engine::StringUtils::format("%s:%.2f", _name.c_str(), static_cast<double>(t + 0.0f)));
        ++updates;
        if (onUpdate)
            onUpdate(this);
    }

    const std::string& name() const { return _name; }

    std::function<void(Probe*)> onUpdate;
    int updates = 0;

private:
    Probe() = default;

    std::string _name;
    Log* _log = nullptr;
    int* _destroyed = nullptr;
};

// A private manager, named nodes held by the test, and a log of what the actions did.
// Each frame reports the frame's log and whether each node still has an entry in the
// manager (the entry holds one reference to its node).
class ActionBench
{
public:
    ActionBench() : manager(new engine::ActionManager()) {}

    ~ActionBench()
    {
        if (manager)
            manager->release();
        for (auto& named : nodes)
            named.second->release();
        engine::PoolManager::destroyInstance();
    }

    engine::Node* node(const std::string& name)
    {
        auto it = nodes.find(name);
        if (it != nodes.end())
            return it->second;
        engine::Node* created = engine::Node::create();
        created->retain();
        nodes[name] = created;
        return created;
    }

    Probe* probe(const std::string& name, float d) { return Probe::create(name, d, &log, &destroyed); }

    // Drops the creation references, as the end of a frame would.
    void drainPool() { engine::PoolManager::getInstance()->getCurrentPool()->clear(); }

    bool hasEntry(const std::string& name) { return node(name)->getReferenceCount() > 1; }

    // One manager update; the log of the frame, then "|", each node with + (has an entry) or
    // - (none), and how many probes were destroyed so far.
    std::string frame(float dt)
    {
        drainPool();
        log.clear();
        if (manager)
            manager->update(dt);
        drainPool();
        return report();
    }

    std::string report()
    {
        std::string out;
        for (const auto& line : log)
            out += line + " ";
        out += "|";
        for (const auto& named : nodes)
            out += " " + named.first + (named.second->getReferenceCount() > 1 ? "+" : "-");
        return out + " d=" + std::to_string(destroyed);
    }

    engine::ActionManager* manager;
    std::map<std::string, engine::Node*> nodes;
    Log log;
    int destroyed = 0;
};

} // namespace action_test
