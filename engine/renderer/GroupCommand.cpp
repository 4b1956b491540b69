/*
 * Lends each group command a render-queue id from the renderer's GroupCommandManager. A command
 * retains the manager it took its id from. On destruction or re-init, it gives the id back and
 * releases that manager, even if the director's renderer has changed since. The manager marks the
 * returned id free and hands it out again before asking the renderer for a new queue.
 */
#include "engine/renderer/GroupCommand.h"

#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/renderer/Renderer.h"

namespace engine {

namespace {

GroupCommandManager* directorGroupManager()
{
    Renderer* renderer = EngineContext::get()->getRenderer();
    return renderer ? renderer->getGroupCommandManager() : nullptr;
}

} // namespace

GroupCommandManager::GroupCommandManager(Renderer* renderer)
    : _renderer(renderer)
{
}

GroupCommandManager::~GroupCommandManager() = default;

int GroupCommandManager::getGroupID()
{
    // The first free id found is reused. With an unordered map, which free id that is follows the
    // map's iteration order.
    for (auto& entry : _groupMapping) {
        if (!entry.second) {
            entry.second = true;
            return entry.first;
        }
    }
    // Once forgetRenderer has run, 0 is returned without being recorded. Releasing 0 later changes
    // nothing unless 0 is in the map.
    if (!_renderer)
        return 0;
    const int newID = _renderer->createRenderQueue();
    _groupMapping[newID] = true;
    return newID;
}

void GroupCommandManager::releaseGroupID(int groupID)
{
    auto found = _groupMapping.find(groupID);
    if (found != _groupMapping.end())
        found->second = false;
}

GroupCommand::GroupCommand()
{
    _type = Type::GROUP_COMMAND;
    _manager = directorGroupManager();
    if (_manager) {
        _manager->retain();
        _renderQueueID = _manager->getGroupID();
    } else {
        log("GroupCommand: the director has no renderer; the group draws in the default queue");
    }
}

GroupCommand::~GroupCommand()
{
    if (_manager) {
        _manager->releaseGroupID(_renderQueueID);
        _manager->release();
    }
}

void GroupCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
    // The new manager is retained before the old one is released. When both are the same object,
    // its count therefore never drops to zero in between: from count 2, retain gives 3 and release
    // gives 2.
    GroupCommandManager* current = directorGroupManager();
    if (current)
        current->retain();
    if (_manager) {
        _manager->releaseGroupID(_renderQueueID);
        _manager->release();
    }
    _manager = current;
    _renderQueueID = _manager ? _manager->getGroupID() : 0;
}

} // namespace engine
