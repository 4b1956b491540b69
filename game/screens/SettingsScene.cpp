/*
 * Builds the settings screen and handles its taps. init lays out the title, the rows and BACK in
 * that order, because buildTitle stores the visible size the other two read. The rows fill the
 * band between 17% of the height above the bottom and 17% below the top, split evenly by
 * rowHeight. rowIds gives each row a setting, and rowTitle and rowStatus turn that id into text.
 * The switch rows' status labels are tagged with their row index, so onTouchEnded can find and
 * rewrite them after rowStatus flips the stored value.
 */
#include "game/screens/SettingsScene.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/events/Touch.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/popups/LinkOpener.h"
#include "game/popups/PopupParts.h"
#include "game/popups/SwallowTouches.h"
#include "game/screens/SceneWith.h"
#include "game/screens/Screens.h"
#include "game/state/GameLinks.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

namespace {

const char* const kReverseRunKey = "IS_ReverseRun";

engine::Label* systemLabel(const std::string& text, float size, const engine::Color3B& colour)
{
    // Centred lines: a row title may have two.
    engine::Label* label = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size, Size(0, 0),
                                                               engine::TextHAlignment::CENTER);
    if (label)
        label->setColor(colour);
    return label;
}

// Maps a row id to its localized-string key. An id outside the enum gives null, which rowTitle
// turns into an empty title.
const char* titleKey(int rowId)
{
    switch (rowId) {
    case SettingsScene::MORE_GAMES:
        return "More Games";
    case SettingsScene::RATE:
        return "Rate Tallomere";
    case SettingsScene::REVERSE_RUN:
        return "Reverse Run Des";
    case SettingsScene::SOUND:
        return "Sound";
    default:
        return nullptr;
    }
}

} // namespace

engine::Scene* SettingsScene::createScene()
{
    return sceneWith<SettingsScene>();
}

SettingsScene* SettingsScene::create()
{
    auto* layer = new SettingsScene();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

bool SettingsScene::init()
{
    if (!engine::Layer::init())
        return false;
    // An opaque white backdrop at z -2, below every other child of the screen.
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -2);

    // Whatever is under the settings (the title menu on its way out) must not see these taps.
    swallowTouches(this);

    auto* keys = engine::EventListenerKeyboard::create();
    // Any released key, not only the back key, returns to the title menu.
    keys->onKeyReleased = [](engine::EventKeyboard::KeyCode, engine::Event*) { Screens::show(Screens::title()); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

    buildTitle();
    buildRows();
    buildBack();
    return true;
}

void SettingsScene::buildTitle()
{
    // Stored here and read by buildRows, buildBack and onTouchEnded, so this must run first.
    visibleSize = engine::Director::getInstance()->getVisibleSize();
    const float H = visibleSize.height;
    if (engine::Label* title =
            systemLabel(LocalizedStrings::getInstance()->getString("SETTINGS"), 80, engine::Color3B::BLACK)) {
        title->setPosition(Point(VisibleRect::center().x, VisibleRect::top().y - 0.1f * H));
        addChild(title);
    }
}

void SettingsScene::buildRows()
{
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const float centerX = VisibleRect::center().x;
    // Example: with the visible area running from 0 to 1000, rowsBottom is 170, rowsTop is 830,
    // and each of the 4 rows is 165 high.
    rowsBottom = VisibleRect::bottom().y + 0.17f * H;
    rowsTop = VisibleRect::top().y - 0.17f * H;
    const float f = rowHeight();

    // The line on top of the band keeps the frame's full thickness; each row's own bottom line,
    // drawn below, is half as thick.
    if (auto* line = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png")) {
        line->setPreferredSize(Size(W, line->getContentSize().height));
        line->setPosition(Point(centerX, rowsTop));
        addChild(line);
    }
    for (int h = 0; h < rowCount; ++h) {
        const float base = rowsBottom + f * h;
        if (auto* line = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png")) {
            line->setPreferredSize(Size(W, 0.5f * line->getContentSize().height));
            line->setPosition(Point(centerX, base));
            addChild(line);
        }
        // The title sits at 70% of the row's height and the status at 30%, so the two lines stack
        // inside the row.
        engine::Label* title = systemLabel(rowTitle(h), 35, engine::Color3B(107, 107, 107));
        if (title) {
            title->setPosition(Point(centerX, base + 0.7f * f));
            addChild(title);
        }
        // Called without toggle only to show the stored state; for action rows it yields OFF,
        // which is then replaced.
        engine::Label* status = systemLabel(rowStatus(h, false), 50, engine::Color3B::BLACK);
        if (!status)
            continue;
        status->setPosition(Point(centerX, base + 0.3f * f));
        // The row index as tag is the only way onTouchEnded reaches this label.
        addChild(status, 0, h);
        // An action row shows its title as one large line instead of a switch state.
        if (h < actionRowCount) {
            // For example, row 0 (MORE_GAMES) shows its title at 50 points in the middle of the
            // row and hides the small grey title.
            status->setString(rowTitle(h));
            status->setPosition(Point(centerX, base + 0.5f * f));
            if (title)
                title->setVisible(false);
        }
    }
}

void SettingsScene::buildBack()
{
    const float H = visibleSize.height;
    const Point position(VisibleRect::center().x, VisibleRect::bottom().y + 0.09f * H);
    engine::Menu* menu = engine::Menu::create();
    menu->setPosition(Point(0, 0));
    if (engine::Label* label =
            systemLabel(LocalizedStrings::getInstance()->getString("BACK"), 50, engine::Color3B::BLACK)) {
        auto* item = engine::MenuItemLabel::create(label, [this](engine::Ref* sender) { backCallback(sender); });
        item->setPosition(position);
        PopupParts::fitTitle(item, Size(200, 100));
        menu->addChild(item);
    }
    // The frame gets the same 200 by 100 size the label was fitted to, at the same point, so the
    // text sits inside it.
    if (auto* frame = engine::extension::Scale9Sprite::createWithSpriteFrameName("btnFrame.png")) {
        frame->setPreferredSize(Size(200, 100));
        frame->setPosition(position);
        addChild(frame);
    }
    addChild(menu);
}

std::string SettingsScene::rowTitle(int row) const
{
    // Any index beyond rowIds gives an empty title.
    if (row < 0 || row >= static_cast<int>(rowIds.size()))
        return std::string();
    const char* key = titleKey(rowIds[row]);
    return key ? LocalizedStrings::getInstance()->getString(key) : std::string();
}

std::string SettingsScene::rowStatus(int row, bool toggle)
{
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    // OFF is fetched up front, because an index out of range and every id without a switch (the
    // action rows) return it.
    const std::string off = strings->getString("OFF");
    if (row < 0 || row >= static_cast<int>(rowIds.size()))
        return off;
    bool on = false;
    switch (rowIds[row]) {
    case SOUND: {
        SingletonState* state = SingletonState::getInstance();
        // Sound is flipped inside the shared state and then read back from it. Reverse run, below,
        // is read, flipped and written to the user defaults here.
        if (toggle)
            state->toggleSound();
        on = state->isSoundOn;
        break;
    }
    case REVERSE_RUN: {
        engine::UserDefault* defaults = engine::UserDefault::getInstance();
        on = defaults->getBoolForKey(kReverseRunKey, false);
        if (toggle) {
            on = !on;
            defaults->setBoolForKey(kReverseRunKey, on);
        }
        break;
    }
    default:
        break;
    }
    return on ? strings->getString("ON") : off;
}

void SettingsScene::onTouchEnded(engine::Touch* touch, engine::Event*)
{
    if (!touch)
        return;
    const Point point = convertToNodeSpace(touch->getLocation());
    const float f = rowHeight();
    // From the bottom up, edges included: a tap on the line between two rows is the lower one's.
    for (int h = 0; h < rowCount; ++h) {
        // Row h runs from rowsBottom + f*h up by f. With f 165 and rowsBottom 170, row 2 covers
        // 500..665. A tap at exactly 665 also lies in row 3, but row 2 is tested first.
        const engine::Rect row(0, rowsBottom + f * h, visibleSize.width, f);
        if (!row.containsPoint(point))
            continue;
        if (h < actionRowCount) {
            // An action row with no entry in rowIds counts as id -1 and opens nothing.
            const int id = h < static_cast<int>(rowIds.size()) ? rowIds[h] : -1;
            if (id == RATE)
                LinkOpener::open(GameLinks::kStorePage);
            else if (id == MORE_GAMES)
                LinkOpener::open(GameLinks::kDeveloperPage);
        } else if (auto* status = dynamic_cast<engine::Label*>(getChildByTag(h))) {
            // Flips and stores the switch, then shows its new ON/OFF text.
            status->setString(rowStatus(h, true));
        }
        // Every hit row clicks, even an action row that opens nothing; a tap outside all rows
        // returns silently.
        SingletonState::getInstance()->playEffect("click.mp3");
        return;
    }
}

void SettingsScene::backCallback(engine::Ref*)
{
    SingletonState::getInstance()->playEffect("click.mp3");
    Screens::show(Screens::title());
}
