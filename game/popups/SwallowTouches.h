#pragma once

#include <functional>

#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"

// Popups and result layers take every touch they are shown over, so nothing under them reacts:
// a one-by-one listener that swallows, handing began and ended to the layer. Returned so a
// layer can add a moved handler.
template <typename LayerType>
engine::EventListenerTouchOneByOne* swallowTouches(LayerType* layer)
{
    auto* touches = engine::EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [layer](engine::Touch* t, engine::Event* e) { return layer->onTouchBegan(t, e); };
    touches->onTouchEnded = [layer](engine::Touch* t, engine::Event* e) { layer->onTouchEnded(t, e); };
    layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, layer);
    return touches;
}

// A popup takes the back key too: `close` runs, and the screen under it does not hear the key
// (it would leave for the title).
inline void swallowBackKey(engine::Node* layer, std::function<void()> close)
{
    auto* keys = engine::EventListenerKeyboard::create();
    keys->onKeyReleased = [close = std::move(close)](engine::EventKeyboard::KeyCode key, engine::Event* event) {
        if (key != engine::EventKeyboard::KeyCode::KEY_BACK)
            return;
        event->stopPropagation();
        close();
    };
    layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, layer);
}
