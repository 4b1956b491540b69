/*
 * Builds the modal overlay of matches and runs its stages. init dims the window and turns a
 * spinner; showFindingPlayers, which relies on that spinner, adds the black status panel, a cancel
 * button and the status label, and moves the spinner to the left edge; the status methods then
 * rewrite that label. show321 instead hides the dimming and spinner and counts 3, 2, 1, GO! over a
 * fading white ground before finishCountdown removes the overlay and, for player 1 only, starts
 * the match. The ready count runs as a tagged action on the status label, so a new announcement or
 * a failure stops the previous one.
 */
#include "game/popups/LoadingOverlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/actions/ActionAppearance.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/StringUtils.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/NameText.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/popups/SwallowTouches.h"
#include "game/state/VisibleRect.h"
#include "services/GameCenterBridge.h"

using engine::Point;
using engine::Size;

namespace {
// The count of the "player ready" seconds runs on the status label under this tag.
constexpr int kReadyCountActionTag = 301;
} // namespace

LoadingOverlay* LoadingOverlay::create()
{
    auto* layer = new LoadingOverlay();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

bool LoadingOverlay::init()
{
    if (!engine::Layer::init())
        return false;
    swallowTouches(this);
    showLoading();
    return true;
}

void LoadingOverlay::onExit()
{
    engine::Layer::onExit();
}

void LoadingOverlay::showLoading()
{
    // Alpha 125 of 255 dims the field about half; at z -1 it stays under the spinner and panel.
    dimLayer = engine::LayerColor::create(engine::Color4B(0, 0, 0, 125));
    dimLayer->setCoversWindow(true);
    addChild(dimLayer, -1);
    // Falls back to an empty sprite, so later methods use spinner without a null check.
    spinner = engine::Sprite::createWithSpriteFrameName("loading_wait.png");
    if (!spinner)
        spinner = engine::Sprite::create();
    spinner->setPosition(VisibleRect::center());
    addChild(spinner, 0);
    // 20 degrees every 0.3 s, about 67 degrees a second, until showFailure stops it.
    spinner->runAction(engine::RepeatForever::create(engine::RotateBy::create(0.3f, 20)));
}

void LoadingOverlay::showFindingPlayers(engine::Ref*)
{
    const Size V = VisibleRect::getVisibleRect().size;
    // The full visible width, 180 points high, centred on the screen.
    panel = engine::extension::Scale9Sprite::create("black.png", engine::Rect(0, 0, V.width, 180));
    if (!panel)
        return;
    panel->setPosition(VisibleRect::center());
    addChild(panel);

    engine::Sprite* normal = engine::Sprite::createWithSpriteFrameName("cancel.png");
    // Two sprites, as a node has one parent; the pressed one is drawn at opacity 200.
    engine::Sprite* selected = engine::Sprite::createWithSpriteFrameName("cancel.png");
    if (normal && selected) {
        selected->setOpacity(200);
        cancelItem = engine::MenuItemSprite::create(normal, selected,
                                                    [this](engine::Ref* sender) { cancelCallback(sender); });
        engine::Menu* menu = engine::Menu::create(cancelItem, nullptr);
        menu->setPosition(Point(0, 0));
        addChild(menu, 2);
        cancelItem->setScale(0.8f);
        // 0.8 of its unscaled width in from the right edge, on the spinner's line, which is still
        // the screen centre here.
        cancelItem->setPosition(
            Point(VisibleRect::right().x - 0.8f * cancelItem->getContentSize().width, spinner->getPositionY()));
    }
    // Both widths are unscaled: the spinner is scaled to 0.6 only at the end, and the button's 0.8
    // scale is not applied to its content size.
    const float spinnerWidth = spinner->getContentSize().width;
    const float buttonWidth = cancelItem ? cancelItem->getContentSize().width : 0;
    const float panelHeight = panel->getContentSize().height;
    // The label's box is what is left between spinner and button: on a 1136-wide screen with a
    // 100-wide spinner and a 120-wide button it is 1136 - 100 - 156 = 880 wide and as high as the
    // panel.
    statusLabel = engine::Label::createWithSystemFont(LocalizedStrings::getInstance()->getString("Finding players"),
                                                      kStatusFont, 36,
                                                      Size(V.width - spinnerWidth - 1.3f * buttonWidth, panelHeight),
                                                      engine::TextHAlignment::LEFT, engine::TextVAlignment::CENTER);
    if (statusLabel) {
        statusLabel->setColor(engine::Color3B::WHITE);
        statusLabel->setAnchorPoint(Point(0, 0.5f));
        // Anchored at its left middle, one spinner width in from the panel's left edge, beside the
        // spinner placed below.
        statusLabel->setPosition(Point(spinnerWidth, panelHeight / 2));
        panel->addChild(statusLabel);
    }
    spinner->setPositionX(VisibleRect::left().x + spinnerWidth / 2);
    // z 1 lifts the spinner over the panel added at z 0.
    reorderChild(spinner, 1);
    spinner->setScale(0.6f);
}

void LoadingOverlay::show321(engine::Ref* countdownLabel)
{
    // Each later step passes the label back through the CallFuncN; anything that is not a label
    // starts a new count.
    auto* label = dynamic_cast<engine::Label*>(countdownLabel);
    if (!label) {
        spinner->setVisible(false);
        dimLayer->setVisible(false);
        // Starts at 4 so that the first decrement below shows 3.
        label = engine::Label::createWithSystemFont("4", "ArialRoundedMTBold", 100);
        if (!label)
            return;
        label->setPosition(VisibleRect::center());
        addChild(label);
        label->setColor(engine::Color3B::BLACK);
        // A white ground under the count, so a line of the field behind never crosses it; it
        // fades with the count.
        if (engine::LayerColor* ground = engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)))
            addChild(ground, -1, kCountdownGroundTag);
    }
    label->setScale(1.0f);
    label->setOpacity(255);
    // The next number comes from the text itself: 3, 2, 1, then 0, which is shown as GO!.
    const int next = std::atoi(label->getString().c_str()) - 1;
    label->setString(engine::StringUtils::format("%d", next));
    // Each number fades and grows to 1.4 over 0.8 s, then calls this step again with the same
    // label.
    if (next != 0) {
        fitCountdownGround(label, 0.0f);
        label->runAction(engine::FadeOut::create(0.8f));
        label->runAction(engine::ScaleTo::create(0.8f, 1.4f));
        label->runAction(engine::Sequence::create(
            engine::DelayTime::create(0.8f),
            engine::CallFuncN::create([this](engine::Node* n) { show321(n); }), nullptr));
        return;
    }
    // "GO!" takes the place of the 0 in the same step.
    label->setString("GO!");
    // GO!'s ground waits 0.4 s before fading; the overlay is removed 0.8 s after GO! appears,
    // while the text is still fading.
    fitCountdownGround(label, 0.4f);
    label->runAction(engine::ScaleTo::create(0.8f, 1.4f));
    label->runAction(engine::Sequence::create(engine::DelayTime::create(0.4f), engine::FadeOut::create(0.8f), nullptr));
    runAction(engine::Sequence::create(engine::DelayTime::create(0.8f),
                                       engine::CallFunc::create([this] { finishCountdown(); }), nullptr));
}

void LoadingOverlay::fitCountdownGround(engine::Label* label, float fadeDelay)
{
    // Absent when its creation failed or when the count was started with a label of its own.
    engine::Node* ground = getChildByTag(kCountdownGroundTag);
    if (!ground)
        return;
    // As large as the text at the end of its growth, and faded out as the text is.
    constexpr float kMargin = 8.0f;
    constexpr float kGrowth = 1.4f;
    const Size text = label->getContentSize();
    // E.g. a 60 by 100 text gives a ground of 1.4·60 + 16 = 100 wide and 1.4·100 + 16 = 156 high.
    const Size size(kGrowth * text.width + 2 * kMargin, kGrowth * text.height + 2 * kMargin);
    ground->setContentSize(size);
    // Shifted by half its size so that its centre falls on the label's position.
    ground->setPosition(label->getPosition() - Point(size.width / 2, size.height / 2));
    // Drops the previous step's fade, which would otherwise keep running against the fresh
    // opacity.
    ground->stopAllActions();
    ground->setOpacity(255);
    ground->runAction(engine::Sequence::create(engine::DelayTime::create(fadeDelay), engine::FadeOut::create(0.8f),
                                               nullptr));
}

void LoadingOverlay::finishCountdown()
{
    // Kept alive to the end of this step: removal may release the last reference.
    retain();
    removeFromParent();
    // Only player 1 sends the start and posts the notification, so they happen once a match.
    if (SingletonState::getInstance()->isPlayer1) {
        GameCenterBridge::sendGameStart();
        engine::__NotificationCenter::getInstance()->postNotification("MATCH_START__NOTIFICATION", nullptr);
    }
    release();
}

std::string LoadingOverlay::playerReadyText(const std::string& opponentName, int seconds)
{
    return engine::StringUtils::format(LocalizedStrings::getInstance()->getString("player ready").c_str(),
                                       opponentName.c_str(), seconds);
}

// E.g. 2.0 s gives 2, 2.01 gives 3, and 0 or a negative time gives 1.
int LoadingOverlay::announcedSeconds(double secondsToStart)
{
    // Rounded up: "in 2" for 1.2 s is true for the whole first second, "in 1" for the rest.
    return std::max(1, static_cast<int>(std::ceil(secondsToStart)));
}

std::string LoadingOverlay::statusWithName(const char* key, const std::string& name) const
{
    const std::string text = LocalizedStrings::getInstance()->getString(key);
    // Before the panel exists the visible width is the only measure, and no height is passed.
    if (!statusLabel)
        return NameText::withName(text, name, 36, VisibleRect::getVisibleRect().size.width);
    return NameText::withName(text, name, statusLabel->getSystemFontSize(), statusLabel->getDimensions().width,
                              statusLabel->getDimensions().height);
}

void LoadingOverlay::showWaitingFor(const std::string& name)
{
    if (statusLabel)
        statusLabel->setString(statusWithName("Waiting OtherPlayer", name));
}

void LoadingOverlay::showPlayerReady(const std::string& name, double secondsToStart)
{
    if (!statusLabel)
        return;
    // A name too long for the panel is shortened to its line, so the words after it and the
    // count stay inside.
    const std::string opponentName = NameText::fittedIn(
        LocalizedStrings::getInstance()->getString("player ready"), name, statusLabel->getSystemFontSize(),
        statusLabel->getDimensions().width, statusLabel->getDimensions().height);
    // Shared so the repeating callback lowers the same number each second rather than its own
    // copy.
    auto seconds = std::make_shared<int>(announcedSeconds(secondsToStart));
    statusLabel->setString(playerReadyText(opponentName, *seconds));
    // A second announcement starts the count afresh. It stops at 1: the round starts when the
    // match is ready, a little after the time known here when the network is slow.
    statusLabel->stopActionByTag(kReadyCountActionTag);
    engine::Label* label = statusLabel;
    // Repeats forever but changes the text only while above 1: a start 3 s away shows 3, 2, 1,
    // then 1 stays until the action is stopped.
    engine::Action* count = engine::RepeatForever::create(engine::Sequence::create(
        engine::DelayTime::create(1.0f), engine::CallFunc::create([label, seconds, opponentName] {
            if (*seconds > 1)
                label->setString(playerReadyText(opponentName, --*seconds));
        }),
        nullptr));
    count->setTag(kReadyCountActionTag);
    statusLabel->runAction(count);
}

void LoadingOverlay::showFailure(const std::string& text)
{
    if (statusLabel) {
        // Stops the ready count, which would otherwise overwrite the failure within a second.
        statusLabel->stopActionByTag(kReadyCountActionTag);
        // Sized before the text is set, as fitFailure measures the given text, not the label's.
        fitFailure(text);
        statusLabel->setString(text);
    }
    if (spinner) {
        spinner->stopAllActions();
        spinner->setVisible(false);
    }
}

void LoadingOverlay::fitFailure(const std::string& text)
{
    // Why the search failed, and what to do, is read whole: set smaller until it fits the panel,
    // never below the smallest text of the game; past that the panel grows to hold it.
    const float width = statusLabel->getDimensions().width;
    // Without the panel the label's own height is the limit, and nothing can grow.
    const float panelHeight = panel ? panel->getContentSize().height : statusLabel->getDimensions().height;
    const auto heightAt = [&](float size) {
        return engine::Label::measureSystemFont(text, kStatusFont, size, Size(width, 0)).height;
    };
    // Clear of the panel's edges by half a line above and below.
    const auto fits = [&](float size) { return heightAt(size) + size <= panelHeight; };
    float size = statusLabel->getSystemFontSize();
    // Steps down 2 points at a time, e.g. 36, 34, 32, until it fits, the last step clamped to the
    // smallest size.
    while (size > NameText::kSmallestSize && !fits(size))
        size = std::max(size - 2, NameText::kSmallestSize);
    statusLabel->setSystemFontSize(size);
    // A fit at any size, or no panel to grow, ends it here.
    if (fits(size) || !panel)
        return;
    // The text's height plus one font size, half a line above and below, rounded up; the panel,
    // the label's box and its centre follow.
    const float grown = std::ceil(heightAt(size) + size);
    panel->setContentSize(Size(panel->getContentSize().width, grown));
    statusLabel->setDimensions(static_cast<unsigned int>(width), static_cast<unsigned int>(grown));
    statusLabel->setPositionY(grown / 2);
}

void LoadingOverlay::cancelCallback(engine::Ref*)
{
    SingletonState* state = SingletonState::getInstance();
    state->playEffect("click.mp3");
    // Read before the removal, which may free this layer.
    const bool waitingAgain = isWaitingAgain;
    // Held until the end, as the calls below run after the removal.
    retain();
    removeFromParent();
    // The player no longer asks for a replay, whether or not one was being waited for.
    state->selfWantsAgain = false;
    GameCenterBridge::cancelMatchRequest();
    // Only while waiting for a replay are the opponent and the local listeners told of the cancel.
    if (waitingAgain) {
        GameCenterBridge::sendCancelAgain();
        engine::__Dictionary* payload = engine::__Dictionary::create();
        payload->setObject(engine::__String::create("7"), "MessageType");
        engine::__NotificationCenter::getInstance()->postNotification("MATCH_GAME_MESSAGE", payload);
    }
    release();
}
