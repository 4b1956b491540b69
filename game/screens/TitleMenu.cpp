/*
 * Builds the title screen and runs its two-level menu. init loads the sprite sheet, draws the
 * title, separator lines and main menu, and listens for the back key; menuCallback then routes
 * every tap by its tag. A mode button opens a submenu: showGameModeChooseByTag slides the three
 * mode buttons onto classic's row, and buildDifficultyMenu fans the entries out below it.
 * closeSubMenu runs this in reverse, and isSubMenuOpen decides which way the next tap goes. The
 * chosen mode and difficulty are stored in the shared state before a hero choice or round opens.
 */
#include "game/screens/TitleMenu.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/actions/ActionAppearance.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/renderer/ZipUtils.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/AskLayer.h"
#include "game/popups/LinkOpener.h"
#include "game/popups/MessageLayer.h"
#include "game/screens/ChooseHeroScene.h"
#include "game/screens/SceneWith.h"
#include "game/screens/Screens.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "services/GameCenterBridge.h"

using engine::Point;
using engine::Size;

namespace {

// The maker's own pages.
const char* const kMicroblogPage = "https://example.com/lineheroes/weibo";
const char* const kSocialPage = "https://example.com/lineheroes/facebook";
const char* const kSecondSocialPage = "https://example.com/lineheroes/twitter";

// A menu item of two sprites of one frame, the pressed one a little transparent.
engine::MenuItemSprite* frameItem(const std::string& frame, const engine::ccMenuCallback& callback)
{
    // A menu item needs separate normal and selected sprites, so the frame is made twice. If
    // either is missing there is no item, and both callers then skip that entry.
    engine::Sprite* normal = engine::Sprite::createWithSpriteFrameName(frame);
    engine::Sprite* selected = engine::Sprite::createWithSpriteFrameName(frame);
    if (!normal || !selected)
        return nullptr;
    selected->setOpacity(200);
    return engine::MenuItemSprite::create(normal, selected, callback);
}

} // namespace

engine::Scene* TitleMenu::createScene()
{
    return sceneWith<TitleMenu>();
}

TitleMenu* TitleMenu::create()
{
    auto* layer = new TitleMenu();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

bool TitleMenu::init()
{
    if (!engine::Layer::init())
        return false;
    // The bundle's textures are plain; the key only matters to an enciphered one.
    engine::ZipUtils::setPvrEncryptionKey(0x5d1c3a27u, 0x9be04f61u, 0x2a7c18d3u, 0xc4f6e90bu);
    engine::SpriteFrameCache* frames = engine::SpriteFrameCache::getInstance();
    // The badges' sheet waits for the achievements board: the title shows none of it.
    frames->addSpriteFramesWithFile("Assets.plist");
    // Written again every time the title screen opens.
    engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", "???");

    visibleSize = VisibleRect::getVisibleRect().size;
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point bottom = VisibleRect::bottom();
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -1);

    if (engine::Sprite* title =
            engine::Sprite::createWithSpriteFrameName(SingletonState::isChinese() ? "title_cn.png" : "title_en.png")) {
        title->setPosition(Point(center.x - 0.05f * title->getContentSize().width, top.y - 0.14f * H));
        addChild(title);
    }
    // Two separators, at 80% and 14% of the height above the visible bottom, each 90% of the
    // visible width wide.
    for (float y : {0.8f, 0.14f}) {
        if (auto* line = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png")) {
            line->setPreferredSize(Size(0.9f * W, line->getContentSize().height));
            line->setPosition(Point(center.x, bottom.y + y * H));
            addChild(line);
        }
    }
    buildMainMenu();

    auto* keys = engine::EventListenerKeyboard::create();
    keys->onKeyReleased = [this](engine::EventKeyboard::KeyCode key, engine::Event* event) { onBackKey(key, event); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    return true;
}

void TitleMenu::buildMainMenu()
{
    const bool chinese = SingletonState::isChinese();
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point bottom = VisibleRect::bottom();
    const Point right = VisibleRect::right();
    // The bottom icon row sits 7% of the height above the visible bottom.
    const float rowY = bottom.y + 0.07f * H;

    struct Item
    {
        int tag;
        const char* chineseFrame;
        const char* otherFrame;
        Point chineseAt;
        Point otherAt;
    };
    // Each item carries a frame and a position for both languages. On the bottom row the Chinese
    // layout has three icons at -0.2, 0 and +0.2 of the width from the centre. The other layout
    // has four, at -0.24, -0.08, +0.08 and +0.24, 0.16 of the width apart.
    const Item items[] = {
        {SETTINGS, "settings.png", "settings.png", Point(right.x - 0.1f * W, top.y - 0.1f * W),
         Point(right.x - 0.1f * W, top.y - 0.1f * W)},
        {CLASSIC, "cn_classic.png", "en_classic.png", Point(center.x, top.y - 0.32f * H),
         Point(center.x, top.y - 0.32f * H)},
        {SURVIVE, "cn_survive.png", "en_survive.png", Point(center.x, top.y - 0.52f * H),
         Point(center.x, top.y - 0.52f * H)},
        {ONLINE, "online_cn.png", "online_en.png", Point(center.x, top.y - 0.72f * H),
         Point(center.x, top.y - 0.72f * H)},
        {LEADERBOARD, "paihang.png", "paihang.png", Point(center.x - 0.2f * W, rowY), Point(center.x - 0.24f * W, rowY)},
        {ACHIEVEMENTS, "chengjiu.png", "chengjiu.png", Point(center.x, rowY), Point(center.x - 0.08f * W, rowY)},
        {SOCIAL, "weibo.png", "facebook.png", Point(center.x + 0.2f * W, rowY), Point(center.x + 0.08f * W, rowY)},
        {SECOND_SOCIAL, nullptr, "twitter.png", Point(), Point(center.x + 0.24f * W, rowY)},
    };
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition(Point(0, 0));
    // Tagged so mainMenu can find it again. At z 1 it stays above the submenu, which is added at z
    // 0.
    addChild(menu, 1, kMainMenuTag);
    for (const Item& item : items) {
        const char* frame = chinese ? item.chineseFrame : item.otherFrame;
        // A null frame leaves that item out of the language, as the second social item is left out
        // in Chinese.
        if (!frame)
            continue;
        engine::MenuItemSprite* entry = frameItem(frame, [this](engine::Ref* sender) { menuCallback(sender); });
        if (!entry)
            continue;
        entry->setTag(item.tag);
        entry->setPosition(chinese ? item.chineseAt : item.otherAt);
        menu->addChild(entry);
        // The three mode buttons' home heights are kept, so closing the submenu can send them back
        // and entryPosition can measure from classic's row.
        if (item.tag == CLASSIC || item.tag == SURVIVE || item.tag == ONLINE)
            itemY[item.tag] = entry->getPositionY();
    }
}

engine::Menu* TitleMenu::mainMenu() const
{
    return static_cast<engine::Menu*>(getChildByTag(kMainMenuTag));
}

engine::Menu* TitleMenu::subMenu() const
{
    return static_cast<engine::Menu*>(getChildByTag(kSubMenuTag));
}

float TitleMenu::itemYOf(int tag) const
{
    auto it = itemY.find(tag);
    // A tag never recorded gives 0.
    return it == itemY.end() ? 0.0f : it->second;
}

void TitleMenu::onBackKey(engine::EventKeyboard::KeyCode key, engine::Event*)
{
    if (key != engine::EventKeyboard::KeyCode::KEY_BACK)
        return;
    SingletonState::getInstance()->playEffect("click.mp3");
    // A second back press while the question is open dismisses it instead of stacking another.
    if (engine::Node* ask = getChildByTag(kAskTag)) {
        ask->removeFromParent();
        return;
    }
    // z 99999 puts the question over every other child of the title.
    if (AskLayer* ask = AskLayer::create())
        addChild(ask, 99999, kAskTag);
}

void TitleMenu::menuCallback(engine::Ref* sender)
{
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    SingletonState* state = SingletonState::getInstance();
    const int tag = node->getTag();
    const char* sound = "click.mp3";
    switch (tag) {
    case CLASSIC:
    case SURVIVE:
    case ONLINE:
        // The mode is stored as 1 for classic, 2 for survive and 3 for online.
        state->mode = tag == CLASSIC ? 1 : tag == SURVIVE ? 2 : 3;
        // A mode button tapped while the submenu is open closes it; otherwise it opens that mode's
        // submenu.
        if (isSubMenuOpen)
            closeSubMenu(tag);
        else
            showGameModeChooseByTag(tag);
        break;
    case CLASSIC_ONLINE:
    case SURVIVE_ONLINE:
        // Online classic is stored as 0 and online survive as 100, the two values the difficulty
        // case below tests for.
        state->mode = tag == CLASSIC_ONLINE ? 0 : 100;
        Screens::show(Screens::onlineChooseHero());
        break;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        // Tags 17..21 map to difficulties 2..6; for example, tag 18 stores difficulty 3.
        state->difficulty = tag - 15;
        if (state->mode == 100 || state->mode == 0) {
            Screens::show(Screens::onlineChooseHero());
        } else if (state->isModeUnlocked(state->mode, state->difficulty)) {
            Screens::show(ChooseHeroScene::createScene());
        } else {
            // A locked difficulty shows why it is locked and swaps the click for the crash sound.
            showLockedMessage();
            sound = "crash.mp3";
        }
        break;
    case SETTINGS:
        Screens::show(Screens::settings());
        break;
    case LEADERBOARD:
        // The bridge is always asked first. The game's own board opens as well when the state
        // prefers local scores or the bridge has no score lists.
        GameCenterBridge::showLeaderboard();
        // Without the network's score lists the game's own screen still shows this device's
        // bests and says that the online lists are not available.
        if (state->useLocalLeaderboard() || !GameCenterBridge::hasScoreLists())
            Screens::show(Screens::leaderboard());
        break;
    case SOCIAL:
        LinkOpener::open(SingletonState::isChinese() ? kMicroblogPage : kSocialPage);
        break;
    case SECOND_SOCIAL:
        LinkOpener::open(kSecondSocialPage);
        break;
    case ACHIEVEMENTS:
        state->showAchievements();
        break;
    default:
        break;
    }
    // One sound per tap: the click, unless the switch above chose another.
    state->playEffect(sound);
}

void TitleMenu::showLockedMessage()
{
    SingletonState* state = SingletonState::getInstance();
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    static const char* const kPrevious[] = {"NORMAL MODE", "NIGHTMARE", "HELL MODE"};
    static const double kSeconds[] = {20, 40, 60};
    const int d = state->difficulty;
    // Only difficulties 3..5 have a message. For example, d 4 reads the name "NIGHTMARE" and 40
    // seconds.
    if (d < 3 || d > 5)
        return;
    const std::string name = strings->getString(kPrevious[d - 3]);
    const double seconds = kSeconds[d - 3];
    // The format's placeholders were checked, per language, when the strings were loaded.
    const std::string format = strings->getString("Unlock Message");
    // The two layouts pass the name and the seconds in opposite order.
    const std::string text = SingletonState::isChinese()
                                 ? engine::StringUtils::format(format.c_str(), name.c_str(), seconds)
                                 : engine::StringUtils::format(format.c_str(), seconds, name.c_str());
    if (MessageLayer* message = MessageLayer::create()) {
        addChild(message, kMessageZOrder);
        message->showMessage(text.c_str());
    }
}

const char* TitleMenu::badgeFrame(int mode, int entryTag)
{
    // The two online entries and the devil entry get fixed badges, whatever the mode.
    if (entryTag == CLASSIC_ONLINE)
        return "star.png";
    if (entryTag == SURVIVE_ONLINE)
        return "plus.png";
    if (entryTag == DEVIL)
        return "Devil.png";
    // The open badge is the plus for survive (mode 2) and the star for any other mode.
    const char* open = mode == 2 ? "plus.png" : "star.png";
    if (entryTag == NORMAL)
        return open;
    // Entries outside tags 18..20 always show the open badge; only those three can show a lock.
    if (entryTag < 18 || entryTag > 20)
        return open;
    // The same rule that opens the entry, so a badge never shows a star on a locked one.
    return SingletonState::getInstance()->isModeUnlocked(mode, entryTag - 15) ? open : "lock.png";
}

engine::Point TitleMenu::entryPosition(int k) const
{
    const float T = itemYOf(CLASSIC);
    engine::Menu* menu = mainMenu();
    engine::Node* classic = menu ? menu->getChildByTag(CLASSIC) : nullptr;
    const float hC = classic ? classic->getContentSize().height : 0.0f;
    engine::SpriteFrame* frame = engine::SpriteFrameCache::getInstance()->getSpriteFrameByName("cn_normal.png");
    const float hE = frame ? frame->getOriginalSize().height : 0.0f;
    // Each entry is spaced one entry height plus 2 below the previous. Example: T 1000, classic
    // 100 high and entries 80 high give 908 for k 0 and 826 for k 1.
    return Point(VisibleRect::center().x, T - hC / 2 - hE / 2 - k * hE - 2 * (k + 1));
}

void TitleMenu::showGameModeChooseByTag(int tag)
{
    engine::Menu* menu = mainMenu();
    if (!menu)
        return;
    const float T = itemYOf(CLASSIC);
    // Opening: every mode button slides to classic's height, so the tapped one becomes the
    // submenu's header.
    if (!isSubMenuOpen) {
        isSubMenuOpen = true;
        for (int main : {CLASSIC, SURVIVE, ONLINE}) {
            auto* item = static_cast<engine::MenuItem*>(menu->getChildByTag(main));
            if (!item)
                continue;
            const Point to(item->getPositionX(), T);
            if (main == tag) {
                // Raised to z 10 so the others slide under it. The whole menu is disabled until
                // the slide ends; then the submenu is built and the menu enabled again.
                menu->reorderChild(item, 10);
                menu->setEnabled(false);
                item->runAction(engine::Sequence::create(engine::MoveTo::create(0.2f, to),
                                                         engine::CallFunc::create([this, menu] {
                                                             buildDifficultyMenu();
                                                             menu->setEnabled(true);
                                                         }),
                                                         nullptr));
            } else {
                menu->reorderChild(item, 0);
                item->runAction(engine::MoveTo::create(0.2f, to));
                item->runAction(engine::FadeOut::create(0.2f));
                // The other buttons fade out and are disabled, so they cannot be tapped while
                // hidden.
                item->setEnabled(false);
            }
        }
        return;
    }
    // Closing: each button moves back to the height buildMainMenu recorded for it.
    isSubMenuOpen = false;
    auto* tapped = static_cast<engine::MenuItem*>(menu->getChildByTag(tag));
    for (int main : {CLASSIC, SURVIVE, ONLINE}) {
        auto* item = static_cast<engine::MenuItem*>(menu->getChildByTag(main));
        if (!item)
            continue;
        const Point home(item->getPositionX(), itemYOf(main));
        if (main == tag) {
            item->runAction(engine::MoveTo::create(0.2f, home));
        } else {
            menu->reorderChild(item, 0);
            // Cancels any fade-out still running, so it cannot undo the fade-in that follows.
            item->stopAllActions();
            item->runAction(engine::MoveTo::create(0.2f, home));
            item->runAction(engine::FadeIn::create(0.2f));
            item->setEnabled(true);
        }
    }
    // Re-enabled here because closeSubMenu disabled it for the length of the close.
    if (tapped)
        tapped->setEnabled(true);
}

void TitleMenu::buildDifficultyMenu()
{
    const int mode = SingletonState::getInstance()->mode;
    const bool chinese = SingletonState::isChinese();
    const float T = itemYOf(CLASSIC);
    const Point center = VisibleRect::center();
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition(Point(0, 0));
    // At z 0, below the main menu's z 1, the entries come out from behind the raised mode button.
    addChild(menu, 0, kSubMenuTag);

    struct Entry
    {
        int tag;
        const char* name;
    };
    static const Entry kDifficulties[] = {
        {17, "normal"}, {18, "nightmare"}, {19, "hell"}, {20, "inferno"}, {21, "Devil"},
    };
    static const Entry kOnline[] = {{CLASSIC_ONLINE, "classic_online"}, {SURVIVE_ONLINE, "survive_online"}};
    // Mode 3 shows the two online entries; any other mode shows the five difficulties.
    const Entry* entries = mode == 3 ? kOnline : kDifficulties;
    const int count = mode == 3 ? 2 : 5;
    for (int k = 0; k < count; ++k) {
        // For example, English hell gives "en_hell.png".
        const std::string frame = engine::StringUtils::format("%s_%s.png", chinese ? "cn" : "en", entries[k].name);
        engine::MenuItemSprite* entry = frameItem(frame, [this](engine::Ref* sender) { menuCallback(sender); });
        if (!entry)
            continue;
        entry->setTag(entries[k].tag);
        entry->setPosition(Point(center.x, T));
        entry->setOpacity(0);
        menu->addChild(entry);
        // The stagger runs 0.04, 0.08 and so on up to 0.20 seconds for five entries, so each entry
        // settles a little after the one above it.
        const float time = 0.04f * (k + 1);
        entry->runAction(engine::MoveTo::create(time, entryPosition(k)));
        entry->runAction(engine::FadeIn::create(time));
        if (engine::Sprite* badge = engine::Sprite::createWithSpriteFrameName(badgeFrame(mode, entries[k].tag))) {
            const float h = entry->getContentSize().height;
            // The badge sits 44 points (Chinese) or 28 points (other) from the entry's left edge,
            // centred vertically at half size.
            badge->setPosition(Point(chinese ? 44.0f : 28.0f, h / 2));
            badge->setScale(0.5f);
            entry->addChild(badge);
        }
    }
}

void TitleMenu::closeSubMenu(int tag)
{
    // The mode is cleared, so nothing acts on a mode whose submenu is gone.
    SingletonState::getInstance()->mode = -1;
    engine::Menu* menu = mainMenu();
    if (menu) {
        // Disabled so further taps cannot start the close twice.
        if (auto* tapped = static_cast<engine::MenuItem*>(menu->getChildByTag(tag)))
            tapped->setEnabled(false);
    }
    engine::Menu* entries = subMenu();
    // Runs once the entries have collapsed. isSubMenuOpen is still true then, so
    // showGameModeChooseByTag takes its closing branch.
    auto closeUp = [this, tag] {
        removeChildByTag(kSubMenuTag, true);
        showGameModeChooseByTag(tag);
    };
    // With no submenu or no entries there is nothing to animate, and the close runs at once.
    if (!entries || entries->getChildren().empty()) {
        closeUp();
        return;
    }
    const float T = itemYOf(CLASSIC);
    const auto& children = entries->getChildren();
    const int count = static_cast<int>(children.size());
    for (int k = 0; k < count; ++k) {
        engine::Node* entry = children.at(k);
        const float time = 0.04f * (k + 1);
        entry->runAction(engine::FadeOut::create(time));
        // Children keep their adding order, so the last one has the longest time; its callback
        // fires only after every other entry has arrived.
        if (k == count - 1)
            entry->runAction(engine::Sequence::create(engine::MoveTo::create(time, Point(entry->getPositionX(), T)),
                                                      engine::CallFunc::create(closeUp), nullptr));
        else
            entry->runAction(engine::MoveTo::create(time, Point(entry->getPositionX(), T)));
    }
}
