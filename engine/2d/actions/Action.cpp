/*
 * Base action behaviour: starting sets both the current and the original target, stopping clears
 * only the current one, and step and update do nothing.
 */
#include "engine/2d/actions/Action.h"

#include "engine/base/StringUtils.h"

namespace engine {

std::string Action::getDescription() const
{
    return StringUtils::format("<Action | Tag = %d", _tag);
}

void Action::startWithTarget(Node* target)
{
    _originalTarget = target;
    _target = target;
}

void Action::stop()
{
    _target = nullptr;
}

void Action::step(float)
{
}

void Action::update(float)
{
}

} // namespace engine
