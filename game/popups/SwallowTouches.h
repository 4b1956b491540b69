#pragma once

#include "engine/2d/events/EventDispatcher.h"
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
