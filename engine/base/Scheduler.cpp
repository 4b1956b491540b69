#include "engine/base/Scheduler.h"

#include <uthash.h>
#include <utlist.h>

#include "engine/base/CArray.h"

namespace engine {

// One per-frame callback, linked into the list of its priority's sign.
struct SchedulerListEntry
{
    SchedulerListEntry* prev = nullptr;
    SchedulerListEntry* next = nullptr;
    std::function<void(float)> callback;
    void* target = nullptr;
    int priority = 0;
    bool paused = false;
    bool markedForDeletion = false;
    SchedulerListEntry** list = nullptr; // the list head this entry is linked into
};

struct SchedulerHashUpdateEntry
{
    SchedulerListEntry** list = nullptr;
    SchedulerListEntry* entry = nullptr;
    void* target = nullptr;
    UT_hash_handle hh;
};

struct SchedulerTimerHashElement
{
    cArray* timers = nullptr;
    void* target = nullptr;
    int timerIndex = 0;
    Timer* currentTimer = nullptr;
    bool currentTimerSalvaged = false;
    bool paused = false;
    UT_hash_handle hh;
};

// ---------------------------------------------------------------------------------------------
// Timer

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    _elapsed = -1.0f;
    _interval = seconds;
    _delay = delay;
    _useDelay = delay > 0.0f;
    _repeat = repeat;
    _runForever = repeat == REPEAT_FOREVER;
}

void Timer::update(float dt)
{
    // The frame the timer was registered in does not count.
    if (_elapsed == -1.0f) {
        _elapsed = 0.0f;
        _timesExecuted = 0;
        return;
    }

    _elapsed += dt;

    if (_runForever && !_useDelay) {
        if (_elapsed >= _interval) {
            trigger();
            _elapsed = 0.0f;
        }
        return;
    }

    if (_useDelay) {
        if (_elapsed >= _delay) {
            trigger();
            _elapsed -= _delay; // the remainder after the delay carries over
            _timesExecuted += 1;
            _useDelay = false;
        }
    } else if (_elapsed >= _interval) {
        trigger();
        _elapsed = 0.0f;
        _timesExecuted += 1;
    }

    if (!_runForever && _timesExecuted > _repeat)
        cancel();
}

bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target,
                                           float seconds, unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger()
{
    if (_target && _selector)
        (_target->*_selector)(_elapsed);
}

void TimerTargetSelector::cancel()
{
    _scheduler->unschedule(_selector, _target);
}

// ---------------------------------------------------------------------------------------------
// Scheduler

Scheduler::Scheduler()
{
    _functionsToPerform.reserve(30);
}

Scheduler::~Scheduler()
{
    unscheduleAll();
}

void Scheduler::removeHashElement(SchedulerTimerHashElement* element)
{
    cArrayFree(element->timers);
    HASH_DEL(_hashForTimers, element);
    delete element;
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, REPEAT_FOREVER, 0.0f, paused);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused)
{
    if (!selector || !target)
        return;

    void* key = target;
    SchedulerTimerHashElement* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &key, element);
    if (!element) {
        element = new SchedulerTimerHashElement();
        element->target = key;
        HASH_ADD_PTR(_hashForTimers, target, element);
        // Only a new element takes the paused state; an existing one keeps its own.
        element->paused = paused;
    }

    if (!element->timers) {
        element->timers = cArrayNew(10);
    } else {
        for (int i = 0; i < element->timers->num; ++i) {
            auto* timer = static_cast<TimerTargetSelector*>(element->timers->arr[i]);
            if (timer->getSelector() == selector) {
                timer->setInterval(interval);
                return;
            }
        }
        cArrayEnsureExtraCapacity(element->timers, 1);
    }

    auto* timer = new TimerTargetSelector();
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    cArrayAppendObject(element->timers, timer);
    timer->release();
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector)
        return;

    void* key = target;
    SchedulerTimerHashElement* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &key, element);
    if (!element)
        return;

    for (int i = 0; i < element->timers->num; ++i) {
        auto* timer = static_cast<TimerTargetSelector*>(element->timers->arr[i]);
        if (timer->getSelector() != selector)
            continue;

        // A timer unscheduled from its own step stays alive until the step returns.
        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }

        cArrayRemoveObjectAtIndex(element->timers, i, true);

        // Keep the running walk on the timer that moved into the freed slot.
        if (element->timerIndex >= i)
            element->timerIndex--;

        if (element->timers->num == 0) {
            if (_currentTarget == element)
                _currentTargetSalvaged = true;
            else
                removeHashElement(element);
        }
        return;
    }
}

void Scheduler::insertEntry(SchedulerListEntry** list, const std::function<void(float)>& callback, void* target,
                            int priority, bool paused)
{
    auto* entry = new SchedulerListEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;
    entry->list = list;

    // Before the first entry of greater priority, so that equal priorities keep their order
    // (the zero list therefore only ever appends).
    SchedulerListEntry* position = nullptr;
    for (SchedulerListEntry* e = *list; e; e = e->next) {
        if (priority < e->priority) {
            position = e;
            break;
        }
    }
    if (position)
        DL_PREPEND_ELEM(*list, position, entry);
    else
        DL_APPEND(*list, entry);

    auto* hashElement = new SchedulerHashUpdateEntry();
    hashElement->target = target;
    hashElement->list = list;
    hashElement->entry = entry;
    HASH_ADD_PTR(_hashForUpdates, target, hashElement);
}

void Scheduler::schedulePerFrame(const std::function<void(float)>& callback, void* target, int priority,
                                 bool paused)
{
    SchedulerHashUpdateEntry* hashElement = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, hashElement);
    if (hashElement) {
        if (!hashElement->entry->markedForDeletion)
            return; // a live entry keeps its callback, priority and paused state

        // Unscheduled earlier in this frame: the target may since have been destroyed and a new
        // object made at the same address, so the old callback must never run again. The old
        // entry stays linked, marked, until the frame step drops it (its callback may be the one
        // running now); the target gets a fresh entry with the new values.
        HASH_DEL(_hashForUpdates, hashElement);
        delete hashElement;
    }

    SchedulerListEntry** list = priority == 0 ? &_updates0List : priority < 0 ? &_updatesNegList : &_updatesPosList;
    insertEntry(list, callback, target, priority, paused);
}

void Scheduler::removeUpdateFromHash(SchedulerListEntry* entry)
{
    void* target = entry->target;
    SchedulerHashUpdateEntry* hashElement = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, hashElement);
    // A superseded entry no longer owns the target's hash element.
    if (hashElement && hashElement->entry == entry) {
        HASH_DEL(_hashForUpdates, hashElement);
        delete hashElement;
    }
    DL_DELETE(*entry->list, entry);
    delete entry;
}

void Scheduler::unscheduleUpdate(void* target)
{
    if (!target)
        return;

    SchedulerHashUpdateEntry* hashElement = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, hashElement);
    if (!hashElement)
        return;

    if (_updateHashLocked)
        hashElement->entry->markedForDeletion = true;
    else
        removeUpdateFromHash(hashElement->entry);
}

void Scheduler::removeAllTimers(SchedulerTimerHashElement* element)
{
    // The timer being stepped stays alive until its step returns.
    if (element->currentTimer && cArrayContainsObject(element->timers, element->currentTimer) &&
        !element->currentTimerSalvaged) {
        element->currentTimer->retain();
        element->currentTimerSalvaged = true;
    }
    cArrayRemoveAllObjects(element->timers);

    // The element being walked is dropped by the frame step.
    if (_currentTarget == element)
        _currentTargetSalvaged = true;
    else
        removeHashElement(element);
}

void Scheduler::unscheduleAllForTarget(void* target)
{
    if (!target)
        return;

    SchedulerTimerHashElement* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element)
        removeAllTimers(element);

    unscheduleUpdate(target);
}

void Scheduler::unscheduleAll()
{
    unscheduleAllWithMinPriority(PRIORITY_SYSTEM);
}

void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    // Timers have no priority: all of them go. Only their timers, though: a target's per-frame
    // entry below the minimum stays.
    SchedulerTimerHashElement* element = nullptr;
    SchedulerTimerHashElement* nextElement = nullptr;
    HASH_ITER(hh, _hashForTimers, element, nextElement)
    {
        removeAllTimers(element);
    }

    SchedulerListEntry* entry = nullptr;
    SchedulerListEntry* tmp = nullptr;
    if (minPriority < 0) {
        DL_FOREACH_SAFE(_updatesNegList, entry, tmp)
        {
            if (entry->priority >= minPriority)
                unscheduleUpdate(entry->target);
        }
    }
    if (minPriority <= 0) {
        DL_FOREACH_SAFE(_updates0List, entry, tmp)
        {
            unscheduleUpdate(entry->target);
        }
    }
    DL_FOREACH_SAFE(_updatesPosList, entry, tmp)
    {
        if (entry->priority >= minPriority)
            unscheduleUpdate(entry->target);
    }
}

void Scheduler::setTargetPaused(void* target, bool paused)
{
    SchedulerTimerHashElement* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element)
        element->paused = paused;

    SchedulerHashUpdateEntry* hashElement = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, hashElement);
    if (hashElement)
        hashElement->entry->paused = paused;
}

void Scheduler::pauseTarget(void* target)
{
    setTargetPaused(target, true);
}

void Scheduler::resumeTarget(void* target)
{
    setTargetPaused(target, false);
}

void Scheduler::performFunctionInMainThread(const std::function<void()>& function)
{
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back(function);
    _hasFunctionsToPerform.store(true, std::memory_order_release);
}

void Scheduler::update(float dt)
{
    _updateHashLocked = true;

    if (_timeScale != 1.0f)
        dt *= _timeScale;

    // Per-frame callbacks: negative priorities, then 0, then positive. The next link is read
    // before each callback; entries are only marked while the walk runs, never unlinked.
    SchedulerListEntry* entry = nullptr;
    SchedulerListEntry* tmp = nullptr;
    SchedulerListEntry** lists[] = {&_updatesNegList, &_updates0List, &_updatesPosList};
    for (SchedulerListEntry** list : lists) {
        DL_FOREACH_SAFE(*list, entry, tmp)
        {
            if (!entry->paused && !entry->markedForDeletion)
                entry->callback(dt);
        }
    }

    // Timers, target by target in the order the targets were first scheduled.
    for (SchedulerTimerHashElement* element = _hashForTimers; element;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        if (!element->paused) {
            // The count is re-read every time: callbacks add and remove timers.
            for (element->timerIndex = 0; element->timerIndex < element->timers->num; ++element->timerIndex) {
                element->currentTimer = static_cast<Timer*>(element->timers->arr[element->timerIndex]);
                element->currentTimerSalvaged = false;

                element->currentTimer->update(dt);

                if (element->currentTimerSalvaged)
                    element->currentTimer->release();
                element->currentTimer = nullptr;
            }
        }

        // Read the next element only now: callbacks may have removed other elements.
        element = static_cast<SchedulerTimerHashElement*>(element->hh.next);

        if (_currentTargetSalvaged && _currentTarget->timers->num == 0)
            removeHashElement(_currentTarget);
    }

    // Drop what was unscheduled during the walk.
    for (SchedulerListEntry** list : lists) {
        DL_FOREACH_SAFE(*list, entry, tmp)
        {
            if (entry->markedForDeletion)
                removeUpdateFromHash(entry);
        }
    }

    _updateHashLocked = false;
    _currentTarget = nullptr;

    // Functions posted from other threads. The flag is atomic, so testing it needs no lock;
    // the vector is taken out under the lock and run outside it, so a function may post again
    // (it then runs next frame).
    if (_hasFunctionsToPerform.load(std::memory_order_acquire)) {
        std::vector<std::function<void()>> functions;
        {
            std::lock_guard<std::mutex> lock(_performMutex);
            functions.swap(_functionsToPerform);
            _functionsToPerform.reserve(30);
            _hasFunctionsToPerform.store(false, std::memory_order_relaxed);
        }
        for (const auto& function : functions)
            function();
    }
}

} // namespace engine
