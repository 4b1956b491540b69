/*
 * Builds the panel for one achievement. init copies the manager's entry into the layer's fields
 * and loads the badge sheet. It then centres the badge, with the name above it and the description
 * below, both in the device's language. An earned entry hides the description and puts a SHARE
 * item over a stretchable frame lower down. Tapping it runs share, which saves a screenshot under
 * a loading overlay and, half a second later, calls shareStep. shareStep removes the overlay and
 * passes the localised text, the picture path and a link to the share bridge.
 */
#include "game/achievements/AchievementDetail.h"

#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/StringUtils.h"
#include "engine/director/Director.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/PopupParts.h"
#include "game/popups/LoadingOverlay.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "services/ShareBridge.h"

using engine::Color3B;
using engine::Point;
using engine::Size;

namespace {

// The link sent with the share; shareStep picks one of the two by the device's language.
const char* const kShareLinkChinese = "https://example.com/lineheroes/cn";
const char* const kShareLinkOther = "https://example.com/lineheroes";

// Every text of the panel is made here, in the system font at the given point size and coloured
// black. A null label is returned as it is, so each caller tests it before placing it.
engine::Label* detailLabel(const std::string& text, float size)
{
    engine::Label* label = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size);
    if (label)
        label->setColor(Color3B::BLACK);
    return label;
}

} // namespace

// The entry is taken by value and handed to init by reference; whether a panel or nothing comes
// back depends on init's result through autoreleaseIfInitialised.
AchievementDetail* AchievementDetail::create(AchievementMgr::AchmtInfo info, bool showTitle)
{
    auto* panel = new AchievementDetail();
    return engine::autoreleaseIfInitialised(panel, panel->init(info, showTitle));
}

// Returns false only when the base layer fails; a missing badge frame, label or button still
// leaves a panel.
bool AchievementDetail::init(const AchievementMgr::AchmtInfo& info, bool)
{
    if (!engine::Layer::init())
        return false;
    // The badges' sheet is loaded by the first screen that shows a badge (once).
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Achievement.plist");
    // The panel keeps its own copy of the entry, so a later grant in the manager does not change
    // `locked` on a panel already built.
    id = info.id;
    mode = info.mode;
    name_cn = info.name_cn;
    name_en = info.name_en;
    description_cn = info.description_cn;
    description_en = info.description_en;
    res_name = info.res_name;
    locked = info.locked;
    condition = info.condition;
    // Positions are fractions of the visible size: on a 640 by 960 area the badge's centre is at
    // (320, 480).
    visibleSize = engine::Director::getInstance()->getVisibleSize();
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const bool chinese = SingletonState::isChinese();

    // No background of its own: the board's white shows through.
    engine::Sprite* badge = engine::Sprite::createWithSpriteFrameName(locked ? "huizhang_why.png" : res_name);
    if (!badge)
        badge = engine::Sprite::create();
    badge->setPosition(Point(0.5f * W, 0.5f * H));
    addChild(badge);
    // The name goes one badge height above the centre and the description one below; a 200-point
    // badge at y 480 puts them at 680 and 280.
    const float badgeHeight = badge->getContentSize().height;

    if (engine::Label* name = detailLabel(chinese ? name_cn : name_en, 55)) {
        name->setPosition(Point(0.5f * W, badge->getPositionY() + badgeHeight));
        // The name and the description are each limited to 0.9 of the visible width.
        PopupParts::fitWidth(name, 0.9f * W);
        addChild(name);
    }
    engine::Label* description = detailLabel(chinese ? description_cn : description_en, 35);
    if (description) {
        description->setPosition(Point(0.5f * W, badge->getPositionY() - badgeHeight));
        PopupParts::fitWidth(description, 0.9f * W);
        addChild(description);
    }

    // Once earned, the SHARE button takes the place of the description lower on the screen.
    if (!locked) {
        if (description)
            description->setVisible(false);
        // The button and its frame share this point, one fifth of the height up, so the frame
        // surrounds the text.
        const Point at(0.5f * W, 0.2f * H);
        if (engine::Label* text = detailLabel(LocalizedStrings::getInstance()->getString("SHARE"), chinese ? 55 : 50)) {
            auto* item = engine::MenuItemLabel::create(text, [this](engine::Ref* s) { share(s); });
            item->setPosition(at);
            PopupParts::fitTitle(item, Size(200, 100));
            engine::Menu* menu = engine::Menu::create(item, nullptr);
            menu->setPosition(Point(0, 0));
            // The tag lets other code find the share menu among the panel's children.
            addChild(menu, 0, kShareMenuTag);
        }
        if (auto* frame = engine::extension::Scale9Sprite::createWithSpriteFrameName("btnFrame.png")) {
            // The same 200 by 100 size is given to fitTitle above, so the text and the frame
            // match.
            frame->setPreferredSize(Size(200, 100));
            frame->setPosition(at);
            addChild(frame);
        }
    }
    return true;
}

void AchievementDetail::share(engine::Ref*)
{
    SingletonState* state = SingletonState::getInstance();
    state->playEffect("click.mp3");
    // With no overlay, share stops before the screenshot is taken and nothing is shared.
    LoadingOverlay* overlay = LoadingOverlay::create();
    if (!overlay)
        return;
    addChild(overlay, 10);
    // The overlay is kept out of the screenshot: it becomes visible only after saveScreenshot has
    // been called, and it stays until shareStep removes it.
    overlay->setVisible(false);
    // This file name must match the one shareStep joins to the writable path.
    state->saveScreenshot("screenshoot.jpg");
    overlay->setVisible(true);
    // The delay runs on the overlay itself, and CallFuncN passes that overlay to shareStep as its
    // node.
    overlay->runAction(engine::Sequence::create(
        engine::DelayTime::create(0.5f), engine::CallFuncN::create([this](engine::Node* o) { shareStep(o); }),
        nullptr));
}

void AchievementDetail::shareStep(engine::Node* overlay)
{
    // The overlay is removed first, so it is cleared even when no picture is found and nothing is
    // shared.
    overlay->removeFromParent();
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string picture = files->getWritablePath() + "screenshoot.jpg";
    // The old picture was deleted before the capture: only a newly written one is shared.
    if (!files->isFileExist(picture)) {
        engine::log("AchievementDetail: the share picture was not written; nothing is shared");
        return;
    }
    const bool chinese = SingletonState::isChinese();
    const std::string name = chinese ? name_cn : name_en;
    // The localised text is a format string that takes the name as its one string argument.
    const std::string text = engine::StringUtils::format(
        LocalizedStrings::getInstance()->getString("AchievementShareText").c_str(), name.c_str());
    ShareBridge::share(text.c_str(), picture.c_str(), chinese ? kShareLinkChinese : kShareLinkOther);
}
