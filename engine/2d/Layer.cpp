/*
 * Gives a node touch, keyboard and accelerometer input by building dispatcher listeners whose
 * callbacks call the layer's virtual hooks, so a subclass only overrides the hooks it needs. Each
 * listener is registered through keepListener, which also retains it. It is unregistered and
 * released through dropListener, so the stored pointer is either null or points at a listener the
 * layer still owns. Each setter returns early when the flag does not change, so repeated calls
 * never register a second listener. A change of touch mode or swallow flag rebuilds the touch
 * listener by turning touches off and on again.
 */
#include "engine/2d/Layer.h"

#include <new>

#include "engine/2d/Scene.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/EngineContext.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerAcceleration.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/base/StringUtils.h"
#include "engine/2d/events/AccelerometerControl.h"

namespace engine {

Layer::Layer()
{
    _ignoreAnchorPointForPosition = true;
    setAnchorPoint(Point(0.5f, 0.5f));
}

// Releases the references taken in keepListener; a null field means that input kind was off.
Layer::~Layer()
{
    // The node's destructor then takes the listeners out of the dispatcher.
    if (_touchListener)
        _touchListener->release();
    if (_keyboardListener)
        _keyboardListener->release();
    if (_accelerationListener)
        _accelerationListener->release();
}

// The layer keeps its own reference to each listener, so a listener that the dispatcher
// dropped on its own (a dispatcher change, a purge) is never touched after it was freed.
void Layer::dropListener(EventListener*& listener)
{
    // A null listener means the input kind is already off, so dropping twice does nothing.
    if (!listener)
        return;
    // Unregistered before the release, so the dispatcher still sees a live object when it looks
    // the listener up.
    _eventDispatcher->removeEventListener(listener);
    listener->release();
    // The field is passed by reference and is nulled here, so the getters and the destructor never
    // see a released listener.
    listener = nullptr;
}

void Layer::keepListener(EventListener* listener)
{
    // Balanced by the release in dropListener or in the destructor.
    listener->retain();
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
}

Layer* Layer::create()
{
    // With nothrow, a failed allocation gives null; the && skips init, and
    // autoreleaseIfInitialised receives false.
    Layer* layer = new (std::nothrow) Layer();
    return autoreleaseIfInitialised(layer, layer && layer->init());
}

bool Layer::init()
{
    // The size is taken from the window once, at init.
    setContentSize(EngineContext::get()->getWinSize());
    return true;
}

std::string Layer::getDescription() const
{
    return StringUtils::format("<Layer | Tag = %d>", _tag);
}

bool Layer::onTouchBegan(Touch* touch, Event* event)
{
    return true;
}

void Layer::onTouchMoved(Touch* touch, Event* event) {}
void Layer::onTouchEnded(Touch* touch, Event* event) {}
void Layer::onTouchCancelled(Touch* touch, Event* event) {}
void Layer::onTouchesBegan(const std::vector<Touch*>& touches, Event* event) {}
void Layer::onTouchesMoved(const std::vector<Touch*>& touches, Event* event) {}
void Layer::onTouchesEnded(const std::vector<Touch*>& touches, Event* event) {}
void Layer::onTouchesCancelled(const std::vector<Touch*>& touches, Event* event) {}
void Layer::onAcceleration(Acceleration* acc, Event* event) {}
void Layer::onKeyPressed(EventKeyboard::KeyCode keyCode, Event* event) {}
void Layer::onKeyReleased(EventKeyboard::KeyCode keyCode, Event* event) {}

void Layer::setTouchEnabled(bool enabled)
{
    // Without this check, a second enable would register a second listener beside the first.
    if (_touchEnabled == enabled)
        return;
    _touchEnabled = enabled;

    if (!enabled) {
        dropListener(_touchListener);
        return;
    }
    if (_touchListener)
        return;

    // The callbacks go through the virtual hooks, so subclasses' overrides get the events.
    if (_touchMode == Touch::DispatchMode::ONE_BY_ONE) {
        auto* listener = EventListenerTouchOneByOne::create();
        // The swallow flag is read only here, when the listener is built, so setSwallowsTouches
        // must rebuild the listener for a change to take effect.
        listener->setSwallowTouches(_swallowsTouches);
        // The lambdas capture the raw this pointer, so the listener must leave the dispatcher
        // before the layer is freed.
        listener->onTouchBegan = [this](Touch* touch, Event* event) { return onTouchBegan(touch, event); };
        listener->onTouchMoved = [this](Touch* touch, Event* event) { onTouchMoved(touch, event); };
        listener->onTouchEnded = [this](Touch* touch, Event* event) { onTouchEnded(touch, event); };
        listener->onTouchCancelled = [this](Touch* touch, Event* event) { onTouchCancelled(touch, event); };
        _touchListener = listener;
    } else {
        // The all-at-once listener gets no swallow setting, so _swallowsTouches only matters in
        // one-by-one mode.
        auto* listener = EventListenerTouchAllAtOnce::create();
        listener->onTouchesBegan = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesBegan(touches, event);
        };
        listener->onTouchesMoved = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesMoved(touches, event);
        };
        listener->onTouchesEnded = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesEnded(touches, event);
        };
        listener->onTouchesCancelled = [this](const std::vector<Touch*>& touches, Event* event) {
            onTouchesCancelled(touches, event);
        };
        _touchListener = listener;
    }
    keepListener(_touchListener);
}

void Layer::setTouchMode(Touch::DispatchMode mode)
{
    if (_touchMode == mode)
        return;
    _touchMode = mode;
    // While touches are off, only the stored mode changes, and it is used at the next enable.
    rebuildTouchListener();
}

void Layer::setSwallowsTouches(bool swallowsTouches)
{
    if (_swallowsTouches == swallowsTouches)
        return;
    _swallowsTouches = swallowsTouches;
    rebuildTouchListener();
}

void Layer::rebuildTouchListener()
{
    if (_touchEnabled) {
        // Off first, then on: enabling first would return early because the flag is unchanged. The
        // off call drops the old listener, and the on call builds one from the current mode and
        // swallow flag.
        setTouchEnabled(false);
        setTouchEnabled(true);
    }
}

void Layer::setAccelerometerEnabled(bool enabled)
{
    if (_accelerometerEnabled == enabled)
        return;
    _accelerometerEnabled = enabled;
    // The device switch is a static call, not tied to this layer.
    AccelerometerControl::setEnabled(enabled);

    // The field is copied into a local first because an EventListener*& cannot bind to an
    // EventListenerAcceleration* field. The field is then nulled here instead of by dropListener.
    EventListener* old = _accelerationListener;
    _accelerationListener = nullptr;
    dropListener(old);
    if (enabled) {
        _accelerationListener = EventListenerAcceleration::create(
            [this](Acceleration* acc, Event* event) { onAcceleration(acc, event); });
        keepListener(_accelerationListener);
    }
}

void Layer::setAccelerometerInterval(double interval)
{
    // The value is only forwarded while the accelerometer is enabled and the node is running; at
    // any other time the call has no effect.
    if (_accelerometerEnabled && _running)
        AccelerometerControl::setInterval(static_cast<float>(interval));
}

void Layer::setKeyboardEnabled(bool enabled)
{
    if (_keyboardEnabled == enabled)
        return;
    _keyboardEnabled = enabled;

    // The same copy through an EventListener* local as for the acceleration listener, for the same
    // reference-binding reason.
    EventListener* old = _keyboardListener;
    _keyboardListener = nullptr;
    dropListener(old);
    if (enabled) {
        auto* listener = EventListenerKeyboard::create();
        listener->onKeyPressed = [this](EventKeyboard::KeyCode key, Event* event) { onKeyPressed(key, event); };
        listener->onKeyReleased = [this](EventKeyboard::KeyCode key, Event* event) { onKeyReleased(key, event); };
        _keyboardListener = listener;
        keepListener(_keyboardListener);
    }
}

} // namespace engine
