/*
 * Shows the unlock offer for a locked hero pair and carries out the player's answer. open checks
 * the hero, adds the layer at kZOrder and calls showPop, which maps the hero to a share, rate or
 * follow offer and draws the pair, the message and two framed buttons. A button or the back key
 * goes to menuCallback, which hides the layer and runs accept or decline. accept opens a link and
 * hands the reward to RewardOnReturn, or captures and shares a screenshot through shareStep. Every
 * path removes the layer, and a retain and release around each step keep it alive while its code
 * still runs.
 */
#include "game/popups/ShowPopLayer.h"

#include <string>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/LinkOpener.h"
#include "game/popups/PopupParts.h"
#include "game/popups/LoadingOverlay.h"
#include "game/popups/RewardOnReturn.h"
#include "game/popups/SwallowTouches.h"
#include "game/state/GameLinks.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "services/ShareBridge.h"

using engine::Point;
using engine::Size;

namespace {

// Posted so the hero screen refreshes; RewardOnReturn::grantPending posts the same name.
const char* const kHeroRefreshNotification = "GETHERO_CALLBACK_NOTIFICATION";
const char* const kCloseReminderNotification = "CloseRestRemind__NOTIFICATION";
// Kept under the writable path; share checks for it before making a new capture.
const char* const kSharePicture = "screenshoot.jpg";

const char* const kShareTextChinese =
    "#Tallomere#测试你的敏捷和反应速度,创新交友模式,在线同异性玩家一起创造高分...";
const char* const kShareTextOther =
    "@Tallomere You have one brain, two eyes, and ten fingers. You will need all them to survive.";

struct Texts
{
    const char* message;
    const char* decline;
    const char* accept;
};

// Only the three offer kinds have texts; the null for any other type is how showPop and
// popTypeForHero find a hero without an offer.
const Texts* textsFor(int popType)
{
    static const Texts kShare{"Share Unlock", "No Share", "Ok Share"};
    static const Texts kRate{"Rate Message", "Not Rate", "Rate"};
    static const Texts kFollow{"Follow Message", "Not Follow", "Follow"};
    switch (popType) {
    case ShowPopLayer::SHARE:
        return &kShare;
    case ShowPopLayer::RATE:
        return &kRate;
    case ShowPopLayer::FOLLOW:
        return &kFollow;
    default:
        return nullptr;
    }
}

// Sets only the colour; unlike PopupParts::label it takes no box and leaves the anchor alone.
engine::Label* systemLabel(const std::string& text, float size, const engine::Color3B& colour)
{
    engine::Label* label = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size);
    if (label)
        label->setColor(colour);
    return label;
}

void post(const char* name)
{
    engine::__NotificationCenter::getInstance()->postNotification(name, nullptr);
}

} // namespace

ShowPopLayer* ShowPopLayer::create()
{
    auto* layer = new ShowPopLayer();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

bool ShowPopLayer::init()
{
    if (!engine::Layer::init())
        return false;
    // The hero choice under the popup must not react while it is shown.
    swallowTouches(this);
    // A fully white layer at z -1, behind all the content, hides the hero choice beneath the
    // popup.
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -1);
    // The back key closes the offer as "Not now" does.
    swallowBackKey(this, [this] {
        // Hidden while a button's choice is on its way (sharing): that goes on.
        if (!isVisible() || popType < 0)
            return;
        // A bare node tagged DECLINE passes the cast in menuCallback and takes the same decline
        // path as the button.
        engine::Node* button = engine::Node::create();
        button->setTag(DECLINE);
        menuCallback(button);
    });
    return true;
}

ShowPopLayer* ShowPopLayer::open(engine::Node* parent, int heroNumber)
{
    // Checking first means no layer is made for a hero without an offer.
    if (!parent || popTypeForHero(heroNumber) < 0)
        return nullptr;
    ShowPopLayer* popup = ShowPopLayer::create();
    if (!popup)
        return nullptr;
    parent->addChild(popup, kZOrder);
    popup->showPop(heroNumber);
    return popup;
}

int ShowPopLayer::popTypeForHero(int heroNumber)
{
    if (heroNumber < 1 || heroNumber > 8)
        return -1;
    // Heroes 5 to 8 pair with 1 to 4: hero 7 gives 3, rate; hero 5 gives 1, which has no texts, so
    // -1.
    const int type = heroNumber <= 4 ? heroNumber : heroNumber - 4;
    return textsFor(type) ? type : -1;
}

void ShowPopLayer::showPop(int heroNumber)
{
    popType = popTypeForHero(heroNumber);
    const Texts* texts = textsFor(popType);
    if (!texts) {
        // An open hero, or no hero at all: an empty popup would only trap the player.
        engine::log("ShowPopLayer: hero %d has no unlock offer", heroNumber);
        removeFromParent();
        return;
    }
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    SingletonState* state = SingletonState::getInstance();
    const Size visible = VisibleRect::getVisibleRect().size;
    const float W = visible.width;
    const float H = visible.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point bottom = VisibleRect::bottom();

    // The line sits 0.8 of the height above the bottom, and the heroes stand on it, raised by half
    // their own height.
    const float lineY = bottom.y + 0.8f * H;
    if (auto* line = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png")) {
        line->setPreferredSize(Size(0.9f * W, line->getContentSize().height));
        line->setPosition(Point(center.x, lineY));
        addChild(line);
    }
    if (engine::Sprite* smile = engine::Sprite::createWithSpriteFrameName("smile.png")) {
        smile->setPosition(Point(center.x, bottom.y + 0.65f * H));
        addChild(smile);
    }
    for (int i = 0; i < 2; ++i) {
        // The pair is popType and popType + 4: the rate offer shows heroes 3 and 7, the second on
        // the right and mirrored.
        const int hero = popType + 4 * i;
        engine::Sprite* sprite =
            engine::Sprite::createWithSpriteFrameName(engine::StringUtils::format("role%d_00.png", hero));
        if (!sprite)
            continue;
        const float y = lineY + 0.5f * sprite->getContentSize().height;
        if (i == 0) {
            sprite->setPosition(Point(center.x - 0.2f * W, y));
        } else {
            sprite->setPosition(Point(center.x + 0.2f * W, y));
            sprite->setFlippedX(true);
        }
        addChild(sprite, 1);
        sprite->runAction(
            state->createFrameAnimation(engine::StringUtils::format("role%d", hero).c_str(), 6, 1, 0.06f));
    }

    if (engine::Label* message =
            engine::Label::createWithSystemFont(strings->getString(texts->message), "ArialRoundedMTBold", 40,
                                                Size(0, 0), engine::TextHAlignment::CENTER,
                                                engine::TextVAlignment::TOP)) {
        message->setColor(engine::Color3B::BLACK);
        message->setAnchorPoint(Point(0.5f, 0.5f));
        message->setPosition(Point(center.x, top.y - 0.55f * H));
        addChild(message);
    }

    struct Button
    {
        const char* key;
        engine::Color3B colour;
        int tag;
        Point position;
    };
    const Button buttons[] = {
        {texts->decline, engine::Color3B::BLACK, DECLINE, Point(center.x - 0.22f * W, top.y - 0.7f * H)},
        {texts->accept, engine::Color3B(248, 36, 44), ACCEPT, Point(center.x + 0.22f * W, top.y - 0.7f * H)},
    };
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition(Point(0, 0));
    for (const Button& b : buttons) {
        engine::Label* label = systemLabel(strings->getString(b.key), 40, b.colour);
        if (!label)
            continue;
        // The tag, not the label, is what menuCallback uses to tell accept from decline.
        auto* item = engine::MenuItemLabel::create(label, [this](engine::Ref* sender) { menuCallback(sender); });
        item->setTag(b.tag);
        item->setPosition(b.position);
        // The title is scaled to fit the 240 by 100 frame at the same spot; the frames go on the
        // layer and the menu is added after them, so the titles are drawn on top.
        PopupParts::fitTitle(item, Size(240, 100));
        menu->addChild(item);
        if (auto* frame = engine::extension::Scale9Sprite::createWithSpriteFrameName("btnFrame.png")) {
            frame->setPreferredSize(Size(240, 100));
            frame->setPosition(b.position);
            addChild(frame);
        }
    }
    addChild(menu);
}

void ShowPopLayer::menuCallback(engine::Ref* sender)
{
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    // Each path removes the popup, which may let its last owner go while this still runs.
    retain();
    // Hidden at once, so the back-key handler ignores the popup while the answer is carried out.
    setVisible(false);
    SingletonState::getInstance()->playEffect("click.mp3");
    if (node->getTag() == ACCEPT)
        accept();
    else if (node->getTag() == DECLINE)
        decline();
    release();
}

void ShowPopLayer::accept()
{
    SingletonState* state = SingletonState::getInstance();
    // Recorded for every offer, so RewardOnReturn::grantPending knows which flag to set.
    state->pendingReward = popType;
    switch (popType) {
    case FOLLOW: {
        const bool opened =
            LinkOpener::open(SingletonState::isChinese() ? GameLinks::kMicroblogPage : GameLinks::kSocialProfile);
        removeFromParent();
        // If the page did not open, the reward is granted now; otherwise on the window's next
        // focus gain.
        RewardOnReturn::awaitReturn(opened);
        break;
    }
    case RATE: {
        const bool opened = LinkOpener::open(GameLinks::kStorePage);
        removeFromParent();
        // Granted at once: the player may never come back from the store page to this game.
        // The heroes are announced on the return, when the screen can show them.
        engine::UserDefault::getInstance()->setBoolForKey("IS_RATEAPP", true);
        RewardOnReturn::awaitReturn(opened);
        break;
    }
    case SHARE:
        // The popup stays while the loading overlay runs; share or shareStep removes it.
        share();
        break;
    default:
        removeFromParent();
        break;
    }
}

void ShowPopLayer::decline()
{
    SingletonState* state = SingletonState::getInstance();
    // When isChinese is false, declining rate or follow still opens the pair: rate sets its flag
    // here, and both post the hero refresh.
    if (!SingletonState::isChinese() && (popType == RATE || popType == FOLLOW)) {
        state->pendingReward = popType;
        if (popType == RATE)
            engine::UserDefault::getInstance()->setBoolForKey("IS_RATEAPP", true);
        post(kHeroRefreshNotification);
    }
    // Reset on every decline, so grantPending finds no kind to grant afterwards.
    state->pendingReward = -1;
    removeFromParent();
    // Posted after the removal; the retain in menuCallback keeps this alive until it returns.
    post(kCloseReminderNotification);
}

void ShowPopLayer::share()
{
    LoadingOverlay* overlay = LoadingOverlay::create();
    // Without an overlay, no share runs and the popup just closes.
    if (!overlay) {
        removeFromParent();
        return;
    }
    addChild(overlay, 10);
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string picture = files->getWritablePath() + kSharePicture;
    // The step runs from an action on the overlay and is handed the overlay, which it removes
    // first.
    auto shareAction = engine::CallFuncN::create([this](engine::Node* o) { shareStep(o); });
    // A picture already on disk is shared as it is, without a new capture.
    if (files->isFileExist(picture)) {
        overlay->runAction(shareAction);
        return;
    }
    SingletonState* state = SingletonState::getInstance();
    // Both are hidden during the capture, so the picture shows the screen beneath and not the
    // popup, then both are shown again.
    overlay->setVisible(false);
    setVisible(false);
    state->saveScreenshot(kSharePicture);
    setVisible(true);
    overlay->setVisible(true);
    // The step waits 0.8 seconds after the capture before it checks that the picture exists.
    overlay->runAction(engine::Sequence::create(engine::DelayTime::create(0.8f), shareAction, nullptr));
    state->playEffect("click.mp3");
}

void ShowPopLayer::shareStep(engine::Node* overlay)
{
    // Both removals below may drop the last owners of the overlay and of this popup; the retain
    // holds the popup until release.
    retain();
    overlay->removeFromParent();
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string picture = files->getWritablePath() + kSharePicture;
    // The old picture was deleted before the capture: sharing now would send none at all.
    if (!files->isFileExist(picture)) {
        engine::log("ShowPopLayer: the share picture was not written; nothing is shared");
        removeFromParent();
        release();
        return;
    }
    const bool chinese = SingletonState::isChinese();
    // Formatting through "%s" copies the chosen text without reading it as a format.
    const std::string text = engine::StringUtils::format("%s", chinese ? kShareTextChinese : kShareTextOther);
    // With isChinese true the text goes to the timeline with the short link; otherwise it goes
    // through the general share with the store page.
    if (chinese)
        ShareBridge::shareToTimeline(text.c_str(), picture.c_str(), GameLinks::kShortLink);
    else
        ShareBridge::share(text.c_str(), picture.c_str(), GameLinks::kStorePage);
    removeFromParent();
    release();
}
