/*
 * Builds the exit confirmation and acts on its answer. init claims touches, then buildPanel lays a
 * black bar 0.4 of the visible height along the bottom, the question at 0.8 of the bar's height
 * and the YES/NO menu, and slides the whole layer up from below the screen in 0.2 s. menuCallback
 * handles both buttons: YES flushes the saved settings, ends the director and calls exitProcess
 * with status 0; NO removes the layer.
 */
#include "game/popups/AskLayer.h"

#include <cstdlib>

#include "engine/2d/Menu.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "game/popups/PopupParts.h"
#include "game/popups/SwallowTouches.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

// Replaceable so that a YES in tests records the status instead of ending the process;
// menuCallback skips the call when it is empty.
std::function<void(int)> AskLayer::exitProcess = [](int status) { std::exit(status); };

AskLayer* AskLayer::create()
{
    auto* layer = new AskLayer();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

AskLayer::~AskLayer() = default;

bool AskLayer::init()
{
    if (!engine::Layer::init())
        return false;
    swallowTouches(this);
    buildPanel();
    return true;
}

void AskLayer::onExit()
{
    engine::Layer::onExit();
}

bool AskLayer::onTouchBegan(engine::Touch*, engine::Event*)
{
    return true;
}

void AskLayer::onTouchEnded(engine::Touch*, engine::Event*)
{
}

void AskLayer::buildPanel()
{
    const Size visible = VisibleRect::getVisibleRect().size;
    const float W = visible.width;
    const float H = visible.height;
    LocalizedStrings* strings = LocalizedStrings::getInstance();

    panel = PopupParts::whiteBar(Size(W, 0.4f * H));
    // Kept apart from the bar, so the question and menu are laid out the same even when whiteBar
    // returns null.
    const float panelHeight = 0.4f * H;
    if (panel) {
        panel->setColor(engine::Color3B::BLACK);
        panel->setPosition(Point(0.5f * W, 0.5f * panelHeight));
        addChild(panel);
    }
    if (engine::Label* question =
            PopupParts::label(strings->getString("Are you sure Exit"), 45, engine::Color3B::WHITE)) {
        question->setPosition(Point(0.5f * W, 0.8f * panelHeight));
        addChild(question);
    }

    // The layer moves, not the panel, so the question and buttons slide with it: on a 1000-high
    // screen it starts at y = -400 and reaches 0 after 0.2 s.
    setPosition(Point(0, -panelHeight));
    runAction(engine::MoveTo::create(0.2f, Point(0, 0)));
    addChild(PopupParts::yesNoMenu(0.5f * panelHeight, 0.2f * panelHeight, YES, NO,
                                   [this](engine::Ref* sender) { menuCallback(sender); }));
}

void AskLayer::menuCallback(engine::Ref* sender)
{
    // Only nodes carry tags; any other sender is ignored.
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    SingletonState::getInstance()->playEffect("click.mp3");
    if (node->getTag() == YES) {
        // The process ends at once: nothing else would write the settings out.
        engine::UserDefault::getInstance()->flush();
        engine::Director::getInstance()->end();
        // The director is ended first, so with a test hook that returns, the process runs on with
        // the director ended.
        if (exitProcess)
            exitProcess(0);
    } else if (node->getTag() == NO) {
        // Removal closes the confirmation at once, with no slide back down.
        removeFromParent();
    }
}
