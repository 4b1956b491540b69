#pragma once

#include <unordered_map>

#include "engine/base/Ref.h"
#include "engine/renderer/RenderCommand.h"

namespace engine {

class Renderer;

// Hands out render-queue ids for group commands and takes them back, so queues made for
// groups are reused rather than multiplied. Owned by its renderer.
class GroupCommandManager : public Ref
{
public:
    explicit GroupCommandManager(Renderer* renderer);
    ~GroupCommandManager() override;

    // A free id, or a new queue of the renderer when none is free; 0 (the default queue)
    // once the renderer is gone.
    int getGroupID();
    void releaseGroupID(int groupID);
    // Called by the renderer as it goes; commands may still hold the manager.
    void forgetRenderer() { _renderer = nullptr; }

private:
    Renderer* _renderer; // the owner, null once it is destroyed
    std::unordered_map<int, bool> _groupMapping; // queue id -> in use
};

// Draws a queue of its own at its place in the enclosing queue. The owner adds the command,
// pushes getRenderQueueID() on the renderer's group stack, adds the inner commands and pops.
class GroupCommand : public RenderCommand
{
public:
    // Takes a queue id from the director's renderer.
    GroupCommand();
    ~GroupCommand() override;

    void init(float globalOrder);

    int getRenderQueueID() const { return _renderQueueID; }

private:
    // Held so that a command outliving the director gives its id back without reaching for
    // a director that no longer exists.
    GroupCommandManager* _manager = nullptr;
    int _renderQueueID = 0;
};

} // namespace engine
