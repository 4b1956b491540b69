/*
 * Sets the white clear colour and the design resolution on the view, and gives a line width of one
 * device pixel in design units.
 */
#include "game/state/DesignScreen.h"

#include <algorithm>

#include "engine/base/Types.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"

namespace DesignScreen {

void apply(engine::Director* director)
{
    director->setClearColor(engine::Color4F(1, 1, 1, 1));
    if (engine::GLView* view = director->getOpenGLView())
        view->setDesignResolutionSize(kWidth, kHeight, engine::ResolutionPolicy::SHOW_ALL);
}

float hairline()
{
    const engine::GLView* view = engine::Director::getInstance()->getOpenGLView();
    const float scale = view ? view->getScaleY() : 1.0f;
    // At scale 0.5 a pixel is 2 units. At scale 3 it would be a third, so it is held at 1.
    return scale > 0 ? std::max(1.0f, 1.0f / scale) : 1.0f;
}

} // namespace DesignScreen
