/*
 * Shows a modal message card. init makes the layer take every touch and the back key before any
 * content exists. showMessage, called once with the layer in place, builds a dimmed backdrop
 * carrying a white card, and puts on the card a random hero's win picture, the message text and a
 * framed "I See" button. Both the button and the back key end in menuCallback, which plays the
 * click sound and removes the layer with everything under it.
 */
#include "game/popups/MessageLayer.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/StringUtils.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRandom.h"
#include "game/popups/PopupParts.h"
#include "game/popups/SwallowTouches.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

MessageLayer* MessageLayer::create()
{
    auto* layer = new MessageLayer();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

MessageLayer::~MessageLayer() = default;

bool MessageLayer::init()
{
    if (!engine::Layer::init())
        return false;
    swallowTouches(this);
    // The back key closes the message, as its button does.
    swallowBackKey(this, [this] { menuCallback(nullptr); });
    return true;
}

void MessageLayer::onExit()
{
    engine::Layer::onExit();
}

// Returning true claims every touch, so the swallowing listener keeps it from the nodes
// underneath; onTouchEnded does nothing, so tapping the card closes nothing.
bool MessageLayer::onTouchBegan(engine::Touch*, engine::Event*)
{
    return true;
}

void MessageLayer::onTouchEnded(engine::Touch*, engine::Event*)
{
}

void MessageLayer::showMessage(const char* text)
{
    const Size visible = VisibleRect::getVisibleRect().size;
    const float W = visible.width;
    // Everything else hangs under this dim layer, so removing this layer takes the backdrop, the
    // card and its contents together.
    auto* dim = engine::LayerColor::create(engine::Color4B(0, 0, 0, 120));
    dim->setCoversWindow(true);
    addChild(dim, 99);

    // The card is sized from the width alone, 0.8 by 0.6 of it: on a 640-wide screen it is 512 by
    // 384, whatever the height.
    engine::Sprite* card = PopupParts::whiteBar(Size(0.8f * W, 0.6f * W));
    if (!card)
        return;
    card->setPosition(VisibleRect::center());
    dim->addChild(card);
    const Size c = card->getContentSize();

    // The low three bits pick hero 1 to 8: a draw of 13 gives 13 & 7 = 5, so hero 6 and the frame
    // role6_win_00.png.
    const int hero = static_cast<int>(GameRandom::next32() & 7) + 1;
    const std::string frame = engine::StringUtils::format("role%d_win_00.png", hero);
    if (engine::Sprite* picture = engine::Sprite::createWithSpriteFrameName(frame)) {
        picture->setPosition(Point(0.5f * c.width, 0.5f * c.height));
        card->addChild(picture);
    }
    // A null text is shown as empty; the text wraps in a box 0.9 of the card wide and 0.3 high,
    // centred at 0.8 of its height, above the picture.
    if (engine::Label* message =
            PopupParts::label(text ? text : "", 38, engine::Color3B::BLACK, Size(0.9f * c.width, 0.3f * c.height))) {
        message->setPosition(Point(0.5f * c.width, 0.8f * c.height));
        card->addChild(message);
    }

    // The menu sits at the card's origin, so the item's position is in card coordinates, the same
    // point as the frame placed at buttonAt.
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition(Point(0, 0));
    card->addChild(menu, 1);
    const Point buttonAt(0.5f * c.width, 0.15f * c.height);
    if (engine::Label* text_ = PopupParts::label(LocalizedStrings::getInstance()->getString("I See"), 49,
                                                 engine::Color3B::BLACK)) {
        auto* item = engine::MenuItemLabel::create(text_, [this](engine::Ref* sender) { menuCallback(sender); });
        item->setPosition(buttonAt);
        // The title is scaled down to fit the 200 by 100 frame, which is a separate child of the
        // card; the menu's z of 1 keeps the title drawn above it.
        PopupParts::fitTitle(item, Size(200, 100));
        menu->addChild(item, 0, 1);
    }
    if (auto* frameSprite = engine::extension::Scale9Sprite::createWithSpriteFrameName("btnFrame.png")) {
        frameSprite->setPreferredSize(Size(200, 100));
        frameSprite->setPosition(buttonAt);
        card->addChild(frameSprite);
    }
}

void MessageLayer::menuCallback(engine::Ref*)
{
    SingletonState::getInstance()->playEffect("click.mp3");
    removeFromParent();
}
