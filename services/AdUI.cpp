/*
 * Builds a modal popup layer for one AppInfo: a grey colour layer at the back, then a menu holding
 * the app's picture, a close button at the picture's lower-left corner and a yes button at its
 * lower-right corner. Touch and key listeners on the layer keep input from reaching what lies
 * below. Tapping the picture or yes calls AdMgr::answer and removes the layer; the close button or
 * any key release removes it without recording anything. If any picture cannot be loaded,
 * initialisation fails and no popup is made.
 */
#include "services/AdUI.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/director/Director.h"
#include "engine/platform/Application.h"

namespace {

// A sprite of one of the offer's pictures; null, with the file named in the log, when the
// picture is missing or cannot be decoded (the offer is then left out).
engine::Sprite* offerPicture(const std::string& name, const AdMgr::AppInfo& app)
{
    if (engine::Sprite* sprite = engine::Sprite::create(name))
        return sprite;
    // The full path is logged when the name resolves, to show where the engine looked.
    const std::string path = engine::FileUtils::getInstance()->fullPathForFilename(name);
    engine::log("AdUI: the picture %s of the offer of %s is missing or damaged: the offer is left out",
                path.empty() ? name.c_str() : path.c_str(), app.app_name.c_str());
    return nullptr;
}

} // namespace

AdUI* AdUI::create(const AdMgr::AppInfo& app)
{
    auto* layer = new AdUI();
    // The layer is fully built before create returns; the helper receives both the layer and
    // whether building succeeded.
    return engine::autoreleaseIfInitialised(layer, layer->initWithAppInfo(app));
}

bool AdUI::initWithAppInfo(const AdMgr::AppInfo& app)
{
    if (!engine::Layer::init())
        return false;
    // Copied before anything else, so the callbacks and the failure logs all use the popup's own
    // AppInfo.
    _app = app;

    auto* touches = engine::EventListenerTouchOneByOne::create();
    // With swallowing on and onTouchBegan always returning true, every touch that reaches this
    // listener stops here.
    touches->setSwallowTouches(true);
    touches->onTouchBegan = [this](engine::Touch* t, engine::Event* e) { return onTouchBegan(t, e); };
    touches->onTouchMoved = [this](engine::Touch* t, engine::Event* e) { onTouchMoved(t, e); };
    touches->onTouchEnded = [this](engine::Touch* t, engine::Event* e) { onTouchEnded(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);
    auto* keys = engine::EventListenerKeyboard::create();
    // The key that closes the offer is spent: the back key must not also act on the screen under it.
    keys->onKeyReleased = [this](engine::EventKeyboard::KeyCode, engine::Event* event) {
        event->stopPropagation();
        closeAd();
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

    // The veil sits at z -1, behind the holder and its menu, and covers the whole window.
    if (engine::LayerColor* dim = engine::LayerColor::create(engine::Color4B(160, 160, 160, 160))) {
        dim->setCoversWindow(true);
        addChild(dim, -1);
    }
    engine::Layer* holder = engine::Layer::create();
    addChild(holder);

    const engine::Size visible = engine::Director::getInstance()->getVisibleSize();
    engine::Application* application = engine::Application::getInstance();
    const bool chinese = application && application->getCurrentLanguage() == engine::LanguageType::CHINESE;
    // The picture name follows the device language; a Chinese device uses app_res_name_cn.
    const std::string& picture = chinese ? _app.app_res_name_cn : _app.app_res_name_en;
    engine::Sprite* normal = offerPicture(picture, _app);
    // A button needs separate sprites for its normal and pressed states, so every picture is
    // loaded twice. The second load runs only when the first succeeded, so a missing file is
    // logged once.
    engine::Sprite* selected = normal ? engine::Sprite::create(picture) : nullptr;
    if (!normal || !selected)
        return false;
    selected->setColor(engine::Color3B(166, 166, 166));
    auto* pictureItem =
        engine::MenuItemSprite::create(normal, selected, [this](engine::Ref* sender) { clickCallback(sender); });
    // Centred in the visible area; the menu is placed at (0, 0) below, so these are layer
    // coordinates.
    pictureItem->setPosition(visible.width / 2, visible.height / 2);

    engine::Sprite* closeNormal = offerPicture("ad_close.png", _app);
    engine::Sprite* closeSelected = closeNormal ? engine::Sprite::create("ad_close.png") : nullptr;
    // The yes pill carries a word: a Chinese device gets its own pill when the bundle has one.
    const char* yesPicture = chinese && engine::FileUtils::getInstance()->isFileExist(
                                            engine::FileUtils::getInstance()->fullPathForFilename("ad_yes_cn.png"))
                                 ? "ad_yes_cn.png"
                                 : "ad_yes.png";
    // The yes picture is tried only after the close picture has loaded, so a failed build logs
    // just one missing picture.
    engine::Sprite* yesNormal = closeNormal ? offerPicture(yesPicture, _app) : nullptr;
    engine::Sprite* yesSelected = yesNormal ? engine::Sprite::create(yesPicture) : nullptr;
    if (!closeNormal || !closeSelected || !yesNormal || !yesSelected)
        return false;
    closeSelected->setOpacity(200);
    yesSelected->setOpacity(200);
    auto* closeItem =
        engine::MenuItemSprite::create(closeNormal, closeSelected, [this](engine::Ref* sender) { closeCallback(sender); });
    const engine::Rect box = pictureItem->getBoundingBox();
    const engine::Size closeSize = closeItem->getContentSize();
    // Centring the close button half its own size in from the box's minimum corner puts its
    // lower-left corner on the picture's. Example: a box starting at x 90 and a close button 40
    // wide give a centre x of 110.
    closeItem->setPosition(box.getMinX() + closeSize.width / 2, box.getMinY() + closeSize.height / 2);

    auto* yesItem =
        engine::MenuItemSprite::create(yesNormal, yesSelected, [this](engine::Ref* sender) { clickCallback(sender); });
    // In the lower-right corner inside the picture by its own size, which is wider than the
    // close button's: placed by the close button's width it would hang off the card.
    const engine::Size yesSize = yesItem->getContentSize();
    // Example: a picture centred at x 240 and 300 wide has its right edge at 390; a yes pill 80
    // wide is then centred at 350, so its right edge meets the card's.
    yesItem->setPosition(pictureItem->getPositionX() + box.size.width / 2 - yesSize.width / 2,
                         box.getMinY() + yesSize.height / 2);

    engine::Menu* menu = engine::Menu::create(pictureItem, closeItem, yesItem, nullptr);
    menu->setPosition(0, 0);
    holder->addChild(menu);
    return true;
}

bool AdUI::onTouchBegan(engine::Touch*, engine::Event*)
{
    // Claiming every touch is what makes the swallowing work; the moved and ended handlers have
    // nothing to do.
    return true;
}

void AdUI::onTouchMoved(engine::Touch*, engine::Event*)
{
}

void AdUI::onTouchEnded(engine::Touch*, engine::Event*)
{
}

void AdUI::clickCallback(engine::Ref*)
{
    // The answer is recorded before the removal, so nothing reads the layer after it leaves the
    // scene.
    AdMgr::getInstance()->answer(_app);
    removeFromParentAndCleanup(true);
}

void AdUI::closeCallback(engine::Ref*)
{
    // Closing records nothing, so the app stays in the list for future launches.
    removeFromParentAndCleanup(true);
}

void AdUI::closeAd()
{
    // Reached from the key listener on any key release.
    removeFromParentAndCleanup(true);
}
