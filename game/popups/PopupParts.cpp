#include "game/popups/PopupParts.h"

#include "engine/2d/Sprite.h"
#include "engine/2d/text/Label.h"

namespace PopupParts {

engine::Sprite* whiteBar(const engine::Size& size)
{
    engine::Sprite* bar = engine::Sprite::create("white_node.png", engine::Rect(0, 0, size.width, size.height));
    if (bar)
        bar->setContentSize(size);
    return bar;
}

engine::Label* label(const std::string& text, float size, const engine::Color3B& colour,
                     const engine::Size& dimensions)
{
    const bool boxed = dimensions.width > 0 && dimensions.height > 0;
    engine::Label* l = engine::Label::createWithSystemFont(
        text, "ArialRoundedMTBold", size, dimensions,
        boxed ? engine::TextHAlignment::CENTER : engine::TextHAlignment::LEFT,
        boxed ? engine::TextVAlignment::CENTER : engine::TextVAlignment::TOP);
    if (l) {
        l->setAnchorPoint(engine::Point(0.5f, 0.5f));
        l->setColor(colour);
    }
    return l;
}

} // namespace PopupParts
