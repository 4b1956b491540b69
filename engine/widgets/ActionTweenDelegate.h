#pragma once

#include <string>

namespace engine::extension {

// Receives a tweened value by key, as a property animation drives it.
class ActionTweenDelegate
{
public:
    virtual ~ActionTweenDelegate() = default;
    virtual void updateTweenAction(float value, const std::string& key) = 0;
};

} // namespace engine::extension
