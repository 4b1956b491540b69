#pragma once

#include <cstdint>

#include "engine/2d/events/Touch.h"
#include "engine/platform/GLView.h"

namespace widget_test {

// One finger on the GL view, at points in GL space (origin bottom left). The stages of these
// tests map one design point to one surface pixel.
class Finger
{
public:
    Finger(engine::GLView* view, float viewHeight, intptr_t id = 1) : _view(view), _height(viewHeight), _id(id) {}

    void down(float x, float y) { send(0, x, y); }
    void move(float x, float y) { send(1, x, y); }
    void up(float x, float y) { send(2, x, y); }
    void cancel(float x, float y) { send(3, x, y); }
    void tap(float x, float y)
    {
        down(x, y);
        up(x, y);
    }

private:
    void send(int phase, float x, float y)
    {
        intptr_t ids[1] = {_id};
        float xs[1] = {x};
        float ys[1] = {_height - y};
        switch (phase) {
        case 0:
            _view->handleTouchesBegin(1, ids, xs, ys);
            break;
        case 1:
            _view->handleTouchesMove(1, ids, xs, ys);
            break;
        case 2:
            _view->handleTouchesEnd(1, ids, xs, ys);
            break;
        default:
            _view->handleTouchesCancel(1, ids, xs, ys);
            break;
        }
    }

    engine::GLView* _view;
    float _height;
    intptr_t _id;
};

// A loose touch for calling touch callbacks directly, at a point in GL space.
inline engine::Touch* touchAt(int id, float x, float y, float viewHeight)
{
    auto* touch = new engine::Touch();
    touch->setTouchInfo(id, x, viewHeight - y);
    touch->autorelease();
    return touch;
}

} // namespace widget_test
