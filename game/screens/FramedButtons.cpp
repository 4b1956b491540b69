/*
 * Builds a set of labelled, framed buttons on a layer from a table of Button specs. Each label
 * becomes a menu item that shares the one callback and takes its tag and position from its spec.
 * Behind it, at the same point, sits a nine-slice frame of the spec's frame size.
 */
#include "game/screens/FramedButtons.h"

#include "engine/2d/Layer.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/text/Label.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/PopupParts.h"
#include "game/state/LocalizedStrings.h"

namespace FramedButtons {

void add(engine::Layer* layer, const std::vector<Button>& buttons, bool chinese,
         const std::function<void(engine::Ref*)>& callback, int menuZ)
{
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition(engine::Point(0, 0));
    for (const Button& b : buttons) {
        engine::Label* label = PopupParts::label(LocalizedStrings::getInstance()->getString(b.textKey),
                                                 chinese ? b.sizeChinese : b.size, engine::Color3B::BLACK);
        // When no label comes back for a string, the whole button is dropped, frame included, and
        // the next spec is tried.
        if (!label)
            continue;
        auto* item = engine::MenuItemLabel::create(label, callback);
        item->setTag(b.tag);
        item->setPosition(b.position);
        PopupParts::fitTitle(item, b.frame);
        menu->addChild(item);
        if (auto* frame = engine::extension::Scale9Sprite::createWithSpriteFrameName("btnFrame.png")) {
            frame->setPreferredSize(b.frame);
            frame->setPosition(b.position);
            layer->addChild(frame);
        }
    }
    // The menu is added after every frame, so even at the default menuZ of 0 it draws over them.
    layer->addChild(menu, menuZ);
}

} // namespace FramedButtons
