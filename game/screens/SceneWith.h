#pragma once

#include "engine/2d/Scene.h"

// A new scene holding a new layer of that class: how every screen of the game is opened.
template <class LayerT>
engine::Scene* sceneWith()
{
    engine::Scene* scene = engine::Scene::create();
    if (LayerT* layer = LayerT::create())
        scene->addChild(layer);
    return scene;
}
