/*
 * Builds the pieces the popups share: stretched white bars, centred labels in the game's font,
 * scaling that keeps a button's title inside its frame or a text within a width, and a YES/NO menu
 * made of those bars and labels. Each builder returns its node without a parent for the caller to
 * place.
 */
#include "game/popups/PopupParts.h"

#include <algorithm>

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/text/Label.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/VisibleRect.h"

namespace PopupParts {

engine::Sprite* whiteBar(const engine::Size& size)
{
    // The rect is the requested size and the content size is set to it again, so the bar ends up
    // exactly that size.
    engine::Sprite* bar = engine::Sprite::create("white_node.png", engine::Rect(0, 0, size.width, size.height));
    if (bar)
        bar->setContentSize(size);
    return bar;
}

engine::Label* label(const std::string& text, float size, const engine::Color3B& colour,
                     const engine::Size& dimensions)
{
    // A box needs both sides above 0; the text is then centred in it, otherwise it lays out left
    // and top at its own size.
    const bool boxed = dimensions.width > 0 && dimensions.height > 0;
    engine::Label* l = engine::Label::createWithSystemFont(
        text, "ArialRoundedMTBold", size, dimensions,
        boxed ? engine::TextHAlignment::CENTER : engine::TextHAlignment::LEFT,
        boxed ? engine::TextVAlignment::CENTER : engine::TextVAlignment::TOP);
    if (l) {
        // Whatever the alignment, the anchor goes to the centre, so callers place every label by
        // its middle.
        l->setAnchorPoint(engine::Point(0.5f, 0.5f));
        l->setColor(colour);
    }
    return l;
}

void fitTitle(engine::Node* item, const engine::Size& frame)
{
    if (!item)
        return;
    const engine::Size title = item->getContentSize();
    // The room is the frame less a margin on each side, never below 0: a 200 by 100 frame leaves
    // 156 by 84, so a 180 by 50 title scales to 156 / 180, about 0.87.
    const float roomX = std::max(frame.width - 2 * kTitleMargin, 0.0f);
    const float roomY = std::max(frame.height - 2 * kTitleMarginAbove, 0.0f);
    // Starting at 1 and only ever taking the smaller ratio means a title is never enlarged.
    float scale = 1.0f;
    if (title.width > roomX)
        scale = std::min(scale, roomX / title.width);
    if (title.height > roomY)
        scale = std::min(scale, roomY / title.height);
    item->setScale(scale);
}

void fitWidth(engine::Node* text, float width)
{
    if (!text)
        return;
    const float wide = text->getContentSize().width;
    // A negative width gives scale 0; a text of zero width keeps scale 1.
    text->setScale(wide > width && wide > 0 ? std::max(width, 0.0f) / wide : 1.0f);
}

engine::Menu* yesNoMenu(float yesY, float noY, int yesTag, int noTag, const std::function<void(engine::Ref*)>& chosen)
{
    const engine::Size visible = VisibleRect::getVisibleRect().size;
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    engine::Menu* menu = engine::Menu::create();
    // With the menu at 0,0, the items' positions are in the coordinates of the menu's parent.
    menu->setPosition(engine::Point(0, 0));
    struct Choice
    {
        const char* text;
        int tag;
        float y;
    };
    for (const Choice& choice : {Choice{"YES", yesTag, yesY}, Choice{"NO", noTag, noY}}) {
        engine::Sprite* bar = whiteBar(engine::Size(0.8f * visible.width, 0.1f * visible.height));
        // A bar that cannot be made drops its choice, so the menu may hold one item or none.
        if (!bar)
            continue;
        bar->setColor(engine::Color3B::WHITE);
        auto* item = engine::MenuItemSprite::create(bar, nullptr, chosen);
        item->setPosition(engine::Point(0.5f * visible.width, choice.y));
        item->setTag(choice.tag);
        if (engine::Label* text = label(strings->getString(choice.text), 45, engine::Color3B::BLACK)) {
            const engine::Size b = bar->getContentSize();
            text->setPosition(engine::Point(0.5f * b.width, 0.5f * b.height));
            bar->addChild(text);
        }
        menu->addChild(item);
    }
    return menu;
}

} // namespace PopupParts
