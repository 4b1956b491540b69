/*
 * Registers itself with the notification center for one name when built and unregisters when
 * destroyed, adding one to count for each post.
 */
#pragma once

#include <string>

#include "engine/base/NotificationCenter.h"
#include "engine/base/Ref.h"

// Counts the posts of one notification while it lives.
class NoticeCounter : public engine::Ref
{
public:
    explicit NoticeCounter(const std::string& name)
        : _name(name)
    {
        engine::__NotificationCenter::getInstance()->addObserver(this, callfuncO_selector(NoticeCounter::onPost), name,
                                                                 nullptr);
    }
    // Unregistering here stops the center calling onPost on a destroyed counter.
    ~NoticeCounter() override { engine::__NotificationCenter::getInstance()->removeObserver(this, _name); }
    void onPost(engine::Ref*) { ++count; }

    int count = 0;

private:
    std::string _name;
};
