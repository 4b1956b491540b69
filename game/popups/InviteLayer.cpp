/*
 * Shows a match invitation as a popup and hands the player's answer, once, to the stored callback.
 * initWithOffer builds the same black bottom panel and slide-in as the exit confirmation, with the
 * inviter's name, a line naming the mode and the YES/NO menu; showAcquaintance may later add a
 * third line between them and move the other two. menuCallback and onExit both move the answer out
 * of _answer before calling it, so a YES or NO followed by removal, whose onExit then finds it
 * empty, never answers twice.
 */
#include "game/popups/InviteLayer.h"

#include "engine/2d/Menu.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/StringUtils.h"
#include "game/popups/NameText.h"
#include "game/popups/PopupParts.h"
#include "game/popups/SwallowTouches.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

InviteLayer* InviteLayer::create(const std::string& inviterName, int mode, std::function<void(bool)> answer)
{
    auto* layer = new InviteLayer();
    return engine::autoreleaseIfInitialised(layer, layer->initWithOffer(inviterName, mode, std::move(answer)));
}

bool InviteLayer::initWithOffer(const std::string& inviterName, int mode, std::function<void(bool)> answer)
{
    if (!engine::Layer::init())
        return false;
    _answer = std::move(answer);
    swallowTouches(this);

    const Size visible = VisibleRect::getVisibleRect().size;
    const float W = visible.width;
    const float H = visible.height;
    const float panelHeight = 0.4f * H;
    LocalizedStrings* strings = LocalizedStrings::getInstance();

    panel = PopupParts::whiteBar(Size(W, panelHeight));
    if (panel) {
        panel->setColor(engine::Color3B::BLACK);
        panel->setPosition(Point(0.5f * W, 0.5f * panelHeight));
        addChild(panel);
    }
    // One line inside the panel, fitted as every name is.
    nameLabel = NameText::label(inviterName, 45, engine::Color3B::WHITE, 0.9f * W);
    if (nameLabel) {
        nameLabel->setPosition(Point(0.5f * W, 0.85f * panelHeight));
        addChild(nameLabel);
    }
    // Under the inviter's name: what the inviter asks for.
    // The format's placeholder was checked when the strings were loaded.
    const std::string what = engine::StringUtils::format(
        strings->getString("Invites You").c_str(), strings->getString(mode == 100 ? "S-ONLINE" : "C-ONLINE").c_str());
    // The mode line is 30 points against the name's 45, at 0.7 of the panel height under the name
    // at 0.85.
    modeLabel = PopupParts::label(what, 30, engine::Color3B::WHITE);
    if (modeLabel) {
        modeLabel->setPosition(Point(0.5f * W, 0.7f * panelHeight));
        addChild(modeLabel);
    }

    addChild(PopupParts::yesNoMenu(0.45f * panelHeight, 0.18f * panelHeight, YES, NO,
                                   [this](engine::Ref* sender) { menuCallback(sender); }));

    // The panel and labels are placed in layer coordinates, so sliding the layer from one panel
    // height below to 0 in 0.2 s carries them all.
    setPosition(Point(0, -panelHeight));
    runAction(engine::MoveTo::create(0.2f, Point(0, 0)));
    return true;
}

void InviteLayer::showAcquaintance(bool playedBefore)
{
    // Without the panel there is no height to lay the three lines out by.
    if (!panel)
        return;
    const float W = VisibleRect::getVisibleRect().size.width;
    // Read from the panel rather than the screen, as the panel fixes the layout.
    const float panelHeight = panel->getContentSize().height;
    // Built once: a later call only changes text and colour. E.g. with a panel 400 high the name
    // moves from 340 to 356, the mode from 280 to 268, and the new line stands at 312 between
    // them.
    if (!acquaintanceLabel) {
        acquaintanceLabel = PopupParts::label("", 30, engine::Color3B::WHITE);
        if (!acquaintanceLabel)
            return;
        addChild(acquaintanceLabel);
        // Room for a third line between the name and YES.
        if (nameLabel)
            nameLabel->setPositionY(0.89f * panelHeight);
        if (modeLabel)
            modeLabel->setPositionY(0.67f * panelHeight);
        acquaintanceLabel->setPosition(engine::Point(0.5f * W, 0.78f * panelHeight));
    }
    acquaintanceLabel->setString(LocalizedStrings::getInstance()->getString(playedBefore ? "Invite Known" : "Invite New"));
    // The one you know is told apart at a glance from a stranger using a known name.
    acquaintanceLabel->setColor(playedBefore ? engine::Color3B(120, 230, 120) : engine::Color3B(255, 200, 80));
    // Fitted after each new text, as the two strings may differ in width.
    PopupParts::fitWidth(acquaintanceLabel, 0.9f * W);
}

bool InviteLayer::onTouchBegan(engine::Touch*, engine::Event*)
{
    return true;
}

void InviteLayer::onTouchEnded(engine::Touch*, engine::Event*)
{
}

void InviteLayer::onExit()
{
    // Taken out before the base onExit, so nothing run there and no later onExit can answer a
    // second time.
    std::function<void(bool)> answer = std::move(_answer);
    _answer = nullptr;
    engine::Layer::onExit();
    // Only an offer still unanswered and not forgotten gets false here.
    if (answer)
        answer(false);
}

void InviteLayer::menuCallback(engine::Ref* sender)
{
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    SingletonState::getInstance()->playEffect("click.mp3");
    // Moved out before removeFromParent: removal runs onExit, which would otherwise answer NO
    // first.
    std::function<void(bool)> answer = std::move(_answer);
    _answer = nullptr;
    // Any tag other than YES counts as a refusal.
    const bool yes = node->getTag() == YES;
    // Removal may free this layer; only locals are used after it.
    removeFromParent();
    if (answer)
        answer(yes);
}
