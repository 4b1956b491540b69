#pragma once

#include <deque>
#include <functional>
#include <string>

#include "engine/2d/Node.h"

// The message bubbles waiting on one parent (it lives as that parent's child, so it goes with
// it). However fast messages come, one frame lays out at most one bubble: the first of a frame
// shows at once, later ones wait for the frames after, and only the newest few wait (the older
// would be pushed off the screen before they could be read).
class BubbleQueue : public engine::Node
{
public:
    struct Bubble
    {
        std::string text;
        float yOffset = 0;
        bool fromOpponent = false;
        bool fromTop = true;
        // The height the bubble may take from its edge; 0: a bubble's usual height.
        float strip = 0;
    };
    using Show = std::function<void(engine::Node* parent, const Bubble& bubble)>;

    static constexpr int kTag = 7302;
    // The most that wait; as many as are shown at once.
    static constexpr size_t kMaxWaiting = 3;
    static constexpr int kBubblesPerFrame = 1;

    // The queue of `parent`, made on first use.
    static BubbleQueue* on(engine::Node* parent, Show show);

    // Shows `bubble` now when this frame has laid out none yet, else keeps it for a later frame.
    void add(Bubble bubble);
    size_t waiting() const { return _waiting.size(); }
    // Bubbles left out because newer ones came while they waited.
    size_t dropped() const { return _dropped; }

    void update(float delta) override;

private:
    bool canShowThisFrame();
    void showNow(const Bubble& bubble);

    Show _show;
    std::deque<Bubble> _waiting;
    size_t _dropped = 0;
    unsigned int _frame = 0;
    int _shownThisFrame = 0;
};
