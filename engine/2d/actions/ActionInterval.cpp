/*
 * Interval actions track elapsed time and pass step's clamped progress to update. Sequence and
 * Spawn each hold two retained children and build longer lists by folding from the left. Sequence
 * maps its progress onto one child at a time around a split point, while Spawn pads the shorter
 * child with a delay so both share one progress. RepeatForever restarts its inner action whenever
 * it finishes and carries over the time past its end.
 */
#include "engine/2d/actions/ActionInterval.h"

#include <algorithm>
#include <cfloat>

#include "engine/2d/actions/ActionInstant.h"

namespace engine {

namespace {

// (a, b, c) becomes Pair(Pair(a, b), c), up to the first null; a single action is paired with
// an ExtraAction.
template <class Pair>
Pair* foldFromTheLeft(std::initializer_list<FiniteTimeAction*> actions)
{
    // Example: (a, b, c, nullptr, d) gives Sequence(Sequence(a, b), c), and d is never reached; an
    // empty list or a null first element gives null.
    auto it = actions.begin();
    if (it == actions.end() || *it == nullptr)
        return nullptr;
    FiniteTimeAction* folded = *it++;
    // A lone action still needs a partner, so an ExtraAction with zero duration and no effect
    // fills the second place.
    if (it == actions.end() || *it == nullptr)
        return Pair::createWithTwoActions(folded, ExtraAction::create());
    for (; it != actions.end() && *it != nullptr; ++it)
        folded = Pair::createWithTwoActions(folded, *it);
    return static_cast<Pair*>(folded);
}

} // namespace

// ---- ActionInterval ----

bool ActionInterval::initWithDuration(float d)
{
    // Zero becomes FLT_EPSILON so that the length used as a divisor is never zero.
    _duration = d == 0.0f ? FLT_EPSILON : d;
    _elapsed = 0.0f;
    _firstTick = true;
    return true;
}

bool ActionInterval::isDone() const
{
    return _elapsed >= _duration;
}

void ActionInterval::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    _elapsed = 0.0f;
    _firstTick = true;
}

void ActionInterval::step(float dt)
{
    // The first step after a start reports progress 0 whatever dt is, so update sees the start
    // state first; later steps add dt.
    if (_firstTick) {
        _firstTick = false;
        _elapsed = 0.0f;
    }
    else {
        _elapsed += dt;
    }
    const float t = _elapsed / std::max(_duration, FLT_EPSILON);
    // Example: a duration of 2 at elapsed 2.5 gives t of 1.25, which is clamped to 1.
    update(std::max(0.0f, std::min(1.0f, t)));
}

// ---- DelayTime ----

DelayTime* DelayTime::create(float d)
{
    auto* action = new DelayTime();
    action->initWithDuration(d);
    action->autorelease();
    return action;
}

DelayTime* DelayTime::clone() const
{
    return create(_duration);
}

DelayTime* DelayTime::reverse() const
{
    return create(_duration);
}

// ---- Sequence ----

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    if (one == nullptr || two == nullptr)
        return nullptr;
    auto* sequence = new Sequence();
    sequence->initWithTwoActions(one, two);
    sequence->autorelease();
    return sequence;
}

Sequence* Sequence::createWithList(std::initializer_list<FiniteTimeAction*> actions)
{
    return foldFromTheLeft<Sequence>(actions);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    // The length is the sum of both children, so a zero-length child puts the split at 0 or 1.
    initWithDuration(one->getDuration() + two->getDuration());
    one->retain();
    two->retain();
    _actions[0] = one;
    _actions[1] = two;
    return true;
}

Sequence::~Sequence()
{
    if (_actions[0])
        _actions[0]->release();
    if (_actions[1])
        _actions[1]->release();
}

Sequence* Sequence::clone() const
{
    return createWithTwoActions(_actions[0]->clone(), _actions[1]->clone());
}

Sequence* Sequence::reverse() const
{
    return createWithTwoActions(_actions[1]->reverse(), _actions[0]->reverse());
}

void Sequence::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    // This is the first child's share of the total; example: 1 s then 3 s gives a split of 0.25.
    _split = _actions[0]->getDuration() / _duration;
    // -1 means no child has been updated since the start; 0 or 1 names the child updated last.
    _last = -1;
}

void Sequence::stop()
{
    if (_last != -1)
        _actions[_last]->stop();
    ActionInterval::stop();
}

void Sequence::update(float t)
{
    int found = 0;
    float newT = 0.0f;

    if (t < _split) {
        found = 0;
        // Example: with a split of 0.25, t of 0.1 gives the first child progress 0.4.
        newT = _split != 0.0f ? t / _split : 1.0f;
        if (_last == 1) {
            // Running backwards: undo the second action before the first resumes.
            _actions[1]->update(0.0f);
            _actions[1]->stop();
        }
    }
    else {
        found = 1;
        // Example: with a split of 0.25, t of 0.625 gives the second child progress 0.5.
        newT = _split == 1.0f ? 1.0f : (t - _split) / (1.0f - _split);
        if (_last == -1) {
            // The first action was skipped entirely: it still runs to its end.
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
        else if (_last == 0) {
            // On crossing the split from the first side, the first child is finished at 1 and
            // stopped before the second one starts.
            _actions[0]->update(1.0f);
            _actions[0]->stop();
        }
    }

    // A child already on this side that reports done gets no more updates; instant children always
    // report done, so they run only once.
    if (found == _last && _actions[found]->isDone())
        return;

    if (found != _last)
        _actions[found]->startWithTarget(_target);

    _actions[found]->update(newT);
    _last = found;
}

// ---- Spawn ----

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    if (one == nullptr || two == nullptr)
        return nullptr;
    auto* spawn = new Spawn();
    spawn->initWithTwoActions(one, two);
    spawn->autorelease();
    return spawn;
}

Spawn* Spawn::createWithList(std::initializer_list<FiniteTimeAction*> actions)
{
    return foldFromTheLeft<Spawn>(actions);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two)
{
    const float d1 = one->getDuration();
    const float d2 = two->getDuration();
    // The longer child sets the length; example: children of 1 s and 3 s give 3 s, and the 1 s
    // child becomes a Sequence with a 2 s delay.
    initWithDuration(std::max(d1, d2));

    // Pad the shorter one so both see the same progress and end together.
    if (d1 > d2)
        two = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
    else if (d1 < d2)
        one = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));

    one->retain();
    two->retain();
    _one = one;
    _two = two;
    return true;
}

Spawn::~Spawn()
{
    if (_one)
        _one->release();
    if (_two)
        _two->release();
}

Spawn* Spawn::clone() const
{
    return createWithTwoActions(_one->clone(), _two->clone());
}

Spawn* Spawn::reverse() const
{
    return createWithTwoActions(_one->reverse(), _two->reverse());
}

void Spawn::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void Spawn::stop()
{
    _one->stop();
    _two->stop();
    ActionInterval::stop();
}

void Spawn::update(float t)
{
    // Both children get the same progress, and the padding makes that match each child's own
    // timing.
    if (_one)
        _one->update(t);
    if (_two)
        _two->update(t);
}

// ---- RepeatForever ----

RepeatForever* RepeatForever::create(ActionInterval* inner)
{
    if (inner == nullptr)
        return nullptr;
    auto* repeat = new RepeatForever();
    // The inner action is retained here, since there is no init; a null inner action creates
    // nothing.
    inner->retain();
    repeat->_innerAction = inner;
    repeat->autorelease();
    return repeat;
}

RepeatForever::~RepeatForever()
{
    if (_innerAction)
        _innerAction->release();
}

RepeatForever* RepeatForever::clone() const
{
    return create(_innerAction->clone());
}

RepeatForever* RepeatForever::reverse() const
{
    return create(_innerAction->reverse());
}

void RepeatForever::startWithTarget(Node* target)
{
    ActionInterval::startWithTarget(target);
    _innerAction->startWithTarget(target);
}

void RepeatForever::step(float dt)
{
    // The inner action is stepped directly, and its own elapsed time decides when a round ends.
    _innerAction->step(dt);
    if (_innerAction->isDone()) {
        // Carry the time past the end into the next round so none is lost.
        const float overshoot = _innerAction->getElapsed() - _innerAction->getDuration();
        _innerAction->startWithTarget(_target);
        _innerAction->step(0.0f);
        _innerAction->step(overshoot);
    }
}

} // namespace engine
