/*
 * Builds the buttons of a result layer. Each one gets a black label with its localized text, sized
 * for the language and carrying its tag, plus its own nine-slice frame. All labels share one menu
 * at the origin, so each position is a layer coordinate.
 */
#include "game/ResultButtons.h"

#include "engine/2d/Label.h"
#include "engine/2d/Layer.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/LocalizedStrings.h"

namespace ResultButtons {

void add(engine::Layer* layer, const std::vector<Button>& buttons, bool chinese,
         const std::function<void(engine::Ref*)>& callback)
{
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition(engine::Point(0, 0));
    for (const Button& b : buttons) {
        engine::Label* label = engine::Label::createWithSystemFont(
            LocalizedStrings::getInstance()->getString(b.textKey), "ArialRoundedMTBold",
            chinese ? b.sizeChinese : b.size, engine::Size(0, 0), engine::TextHAlignment::LEFT,
            engine::TextVAlignment::TOP);
        // A label that cannot be made skips that whole button, frame included.
        if (!label)
            continue;
        label->setAnchorPoint(engine::Point(0.5f, 0.5f));
        label->setColor(engine::Color3B::BLACK);
        auto* item = engine::MenuItemLabel::create(label, callback);
        item->setTag(b.tag);
        item->setPosition(b.position);
        menu->addChild(item);
        if (auto* frame = engine::extension::Scale9Sprite::createWithSpriteFrameName("btnFrame.png")) {
            frame->setPreferredSize(b.frame);
            frame->setPosition(b.position);
            layer->addChild(frame);
        }
    }
    // The menu is added after every frame, so at equal order its labels draw over them.
    layer->addChild(menu);
}

} // namespace ResultButtons
