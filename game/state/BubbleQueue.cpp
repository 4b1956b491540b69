/*
 * Limits how many message bubbles are laid out per frame on one parent. on() finds or attaches the
 * queue as a tagged child and starts its update. add() shows a bubble at once when nothing is
 * waiting and this frame still has room, otherwise it queues it. update() drains the queue each
 * frame while the frame's allowance lasts. canShowThisFrame resets the count whenever the
 * director's total frame number changes, and showNow uses up one unit of it.
 */
#include "game/state/BubbleQueue.h"

#include <utility>

#include "engine/base/Log.h"
#include "engine/director/Director.h"

BubbleQueue* BubbleQueue::on(engine::Node* parent, Show show)
{
    if (!parent)
        return nullptr;
    // A later call for the same parent returns the existing queue and ignores its new `show`.
    if (auto* queue = dynamic_cast<BubbleQueue*>(parent->getChildByTag(kTag)))
        return queue;
    auto* queue = new BubbleQueue();
    queue->init();
    queue->autorelease();
    queue->_show = std::move(show);
    parent->addChild(queue, 0, kTag);
    queue->scheduleUpdate();
    return queue;
}

bool BubbleQueue::canShowThisFrame()
{
    const unsigned int frame = engine::Director::getInstance()->getTotalFrames();
    if (frame != _frame) {
        _frame = frame;
        _shownThisFrame = 0;
    }
    return _shownThisFrame < kBubblesPerFrame;
}

void BubbleQueue::showNow(const Bubble& bubble)
{
    ++_shownThisFrame;
    if (_show && getParent())
        _show(getParent(), bubble);
}

void BubbleQueue::add(Bubble bubble)
{
    if (_waiting.empty() && canShowThisFrame()) {
        showNow(bubble);
        return;
    }
    // A bubble waits whenever others already wait, which keeps the order. With 3 waiting, a fourth
    // push pops the oldest.
    _waiting.push_back(std::move(bubble));
    while (_waiting.size() > kMaxWaiting) {
        _waiting.pop_front();
        // This logs only on the first drop, because _dropped is never reset.
        if (_dropped++ == 0)
            engine::log("BubbleQueue: messages come faster than they can be read; the older are left out");
    }
}

void BubbleQueue::update(float)
{
    while (!_waiting.empty() && canShowThisFrame()) {
        const Bubble next = std::move(_waiting.front());
        _waiting.pop_front();
        showNow(next);
    }
}
