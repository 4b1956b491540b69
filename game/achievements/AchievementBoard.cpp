/*
 * Shows the achievement list as a full-screen table under a title, separator and BACK button, over
 * a white backdrop. Rows come from the manager's list in reverse index order, so the list's first
 * entry is the top row. Each row draws a badge, the name and the description (or the earned word),
 * at text scales computed once per text width for the whole list. A touched row slides a detail
 * panel in from the right while the table slides left; showOverRunningScene opens straight onto a
 * detail without that slide. onBack slides both back or removes the board, with retain and release
 * around it.
 */
#include "game/achievements/AchievementBoard.h"

#include <algorithm>

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/director/Director.h"
#include "game/achievements/AchievementDetail.h"
#include "game/popups/SwallowTouches.h"
#include "game/state/DesignScreen.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"

using engine::Color3B;
using engine::Point;
using engine::Size;
using engine::extension::TableView;
using engine::extension::TableViewCell;

namespace {

// The clear space between a row's texts and the end of its separator.
constexpr float kTextEndGap = 12.0f;

engine::Label* boardLabel(const std::string& text, float size, const Color3B& colour)
{
    engine::Label* label = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size);
    if (label)
        label->setColor(colour);
    return label;
}

} // namespace

AchievementBoard* AchievementBoard::create()
{
    auto* board = new AchievementBoard();
    // init runs first, as an argument, and its result goes to autoreleaseIfInitialised along with
    // the board.
    return engine::autoreleaseIfInitialised(board, board->init());
}

void AchievementBoard::openOnAnnouncements()
{
    // The first lambda serves grants and passes the entry's address; the second opens the plain
    // list. Each announcement makes a fresh board.
    AchievementMgr::setDefaultAnnouncements([](const AchievementMgr::AchmtInfo& info) { showOverRunningScene(&info); },
                                            [] { showOverRunningScene(); });
}

void AchievementBoard::showOverRunningScene(const AchievementMgr::AchmtInfo* granted)
{
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    // With no running scene, no board is made; a failed create also ends here.
    AchievementBoard* board = scene ? AchievementBoard::create() : nullptr;
    if (!board)
        return;
    // A grant swaps in the detail title and shows the detail unanimated, so isDetailShown stays
    // false and BACK closes the whole board.
    if (granted) {
        board->setTitle(AchievementMgr::getInstance()->detailTitle.c_str());
        board->showDetail(*granted, false);
    }
    // Order 99, against the 2 that RoundEnd gives the result layer.
    scene->addChild(board, 99);
}

engine::Sprite* AchievementBoard::createWhiteRect(const Size& size)
{
    engine::Sprite* rect = engine::Sprite::create("white_node.png");
    // Without the image an empty sprite comes back, so callers here set colour and position
    // without a null check.
    if (!rect)
        return engine::Sprite::create();
    // Texture rect and content size both take the requested size, so the sprite spans that area
    // whatever the image's own size.
    rect->setTextureRect(engine::Rect(0, 0, size.width, size.height));
    rect->setContentSize(size);
    return rect;
}

bool AchievementBoard::init()
{
    // Not the layer's own: the board keeps a zero content size, like a plain node.
    if (!engine::Node::init())
        return false;
    // The badges' sheet is loaded by the first screen that shows a badge (once).
    engine::SpriteFrameCache::getInstance()->addSpriteFramesWithFile("Achievement.plist");
    isDetailShown = false;
    visibleSize = engine::Director::getInstance()->getVisibleSize();
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    // The title band and each row are one seventh of the height. For example, H = 700 gives row =
    // 100, the title at y 650, and a table 600 tall.
    const float row = H / 7;
    const bool chinese = SingletonState::isChinese();

    // Order -1 puts the opaque backdrop under every other child.
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -1);

    swallowTouches(this)->onTouchMoved = [this](engine::Touch* t, engine::Event* e) { onTouchMoved(t, e); };
    auto* keys = engine::EventListenerKeyboard::create();
    keys->onKeyReleased = [this](engine::EventKeyboard::KeyCode code, engine::Event* e) { onKeyReleased(code, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

    titleLabel = boardLabel(AchievementMgr::getInstance()->boardTitle, chinese ? 60 : 50, Color3B::BLACK);
    if (titleLabel) {
        titleLabel->setPosition(Point(0.5f * W, H - 0.5f * row));
        addChild(titleLabel, 10);
    }

    // A hairline, at least one device pixel thick so no window scales it away.
    engine::Sprite* separator = createWhiteRect(Size(0.9f * W, DesignScreen::hairline()));
    separator->setColor(Color3B::GRAY);
    // One unit above the title band's lower edge: y = 601 for H = 700.
    separator->setPosition(Point(0.5f * W, H - row + 1));
    addChild(separator, 10);

    engine::Sprite* back = engine::Sprite::createWithSpriteFrameName("back.png");
    // A second sprite of the same frame, since one node cannot be both normal and selected image;
    // opacity 200 dims it while pressed.
    engine::Sprite* backSelected = engine::Sprite::createWithSpriteFrameName("back.png");
    // Without the back image there is no button, and BACK is reached only by a key.
    if (back && backSelected) {
        backSelected->setOpacity(200);
        auto* item = engine::MenuItemSprite::create(back, backSelected, [this](engine::Ref* s) { onBack(s); });
        item->setPosition(Point(0.1f * W, H - 0.5f * row));
        engine::Menu* menu = engine::Menu::create(item, nullptr);
        menu->setPosition(Point(0, 0));
        addChild(menu, 10);
    }

    // The table fills the area under the title band; at one row each, six rows fit.
    tableView = TableView::create(this, Size(W, H - row));
    tableView->setDirection(engine::extension::ScrollView::Direction::VERTICAL);
    tableView->setDelegate(this);
    // reloadData builds the visible cells now, so visibleSize must already be set.
    tableView->reloadData();
    tableView->setPosition(Point(0, 0));
    addChild(tableView);
    // showDetail relies on this being null or a live child.
    detail = nullptr;
    return true;
}

bool AchievementBoard::onTouchBegan(engine::Touch*, engine::Event*)
{
    return true;
}

void AchievementBoard::onTouchMoved(engine::Touch*, engine::Event*)
{
}

void AchievementBoard::onTouchEnded(engine::Touch*, engine::Event*)
{
}

void AchievementBoard::onKeyReleased(engine::EventKeyboard::KeyCode, engine::Event* event)
{
    // The result layer under the board would leave for the title on the same key.
    if (event)
        event->stopPropagation();
    // Any released key acts as BACK, not only a back key.
    onBack(nullptr);
}

void AchievementBoard::scrollViewDidScroll(engine::extension::ScrollView*)
{
}

void AchievementBoard::scrollViewDidZoom(engine::extension::ScrollView*)
{
}

void AchievementBoard::tableCellWillRecycle(TableView*, TableViewCell*)
{
}

ssize_t AchievementBoard::numberOfCellsInTableView(TableView*)
{
    return static_cast<ssize_t>(AchievementMgr::getInstance()->getAchievements().size());
}

Size AchievementBoard::tableCellSizeForIndex(TableView*, ssize_t)
{
    return Size(visibleSize.width, visibleSize.height / 7);
}

TableViewCell* AchievementBoard::tableCellAtIndex(TableView*, ssize_t idx)
{
    const std::vector<AchievementMgr::AchmtInfo>& list = AchievementMgr::getInstance()->getAchievements();
    const ssize_t count = static_cast<ssize_t>(list.size());
    TableViewCell* cell = TableViewCell::create();
    cell->setAnchorPoint(Point(0, 0));
    // The table fills bottom-up: the last index is the top row, so the list reads from the top.
    const ssize_t e = count - 1 - idx;
    // An out-of-range index gets an empty cell.
    if (e < 0 || e >= count)
        return cell;
    const AchievementMgr::AchmtInfo& info = list[static_cast<size_t>(e)];
    const float W = visibleSize.width;
    const float row = visibleSize.height / 7;
    const bool chinese = SingletonState::isChinese();

    engine::Sprite* background = createWhiteRect(Size(W, row));
    background->setPosition(Point(0.5f * W, 0.5f * row));
    cell->addChild(background, 0, kRowBackgroundTag);

    const float hairline = DesignScreen::hairline();
    engine::Sprite* separator = createWhiteRect(Size(0.9f * W, hairline));
    // Lifted by half its thickness, so the whole line lies inside the cell.
    separator->setPosition(Point(0.5f * W, hairline / 2));
    separator->setColor(Color3B::GRAY);
    cell->addChild(separator);

    // g is the badge height, 80% of the row; the badge centre also sits g from the left edge.
    const float g = 0.8f * row;
    // Locked entries show the placeholder badge and earned ones their res_name frame; a missing
    // frame becomes an empty sprite.
    engine::Sprite* badge = engine::Sprite::createWithSpriteFrameName(info.locked ? "huizhang_why.png" : info.res_name);
    if (!badge)
        badge = engine::Sprite::create();
    badge->setPosition(Point(g, 0.5f * row));
    // A zero-height badge keeps scale 1 rather than dividing by zero.
    if (badge->getContentSize().height > 0)
        badge->setScale(g / badge->getContentSize().height);
    cell->addChild(badge);

    const float textX = badge->getPositionX() + 0.7f * g;
    // Text runs from 0.7 g past the badge centre to the separator's end less the gap. For example,
    // W 1000 and row 100 give g 80, textX 136, and room 950 - 12 - 136 = 802.
    const TextScales scales = textScales(0.95f * W - kTextEndGap - textX);
    if (engine::Label* name =
            boardLabel(chinese ? info.name_cn : info.name_en, chinese ? 50 : 40, Color3B::BLACK)) {
        name->setAnchorPoint(Point(0, 0.5f));
        name->setHorizontalAlignment(engine::TextHAlignment::LEFT);
        name->setPosition(Point(textX, 0.8f * row));
        name->setScale(scales.name);
        cell->addChild(name);
    }
    std::string second = chinese ? info.description_cn : info.description_en;
    // An earned entry shows the localized HaveGot text instead of its description.
    if (!info.locked)
        second = LocalizedStrings::getInstance()->getString("HaveGot");
    if (engine::Label* description = boardLabel(second, chinese ? 30 : 25, Color3B::GRAY)) {
        description->setAnchorPoint(Point(0, 0.5f));
        description->setHorizontalAlignment(engine::TextHAlignment::LEFT);
        description->setPosition(Point(textX, 0.4f * row));
        description->setScale(scales.description);
        cell->addChild(description);
    }
    return cell;
}

AchievementBoard::TextScales AchievementBoard::textScales(float textWidth)
{
    // Cached on the exact width, which every row shares for one visibleSize, so the list is
    // measured once.
    if (textScalesFound && textScalesWidth == textWidth)
        return boardTextScales;
    // One size for every row: the one at which the widest name (and the widest second line)
    // of the whole list fits, so rows read alike and none runs to the separator's end.
    const bool chinese = SingletonState::isChinese();
    const std::string earned = LocalizedStrings::getInstance()->getString("HaveGot");
    float widestName = 0;
    float widestDescription = 0;
    // Measures with a throwaway label at the row's font size; a label that cannot be made counts
    // as zero.
    auto widthOf = [](const std::string& text, float size) {
        engine::Label* label = boardLabel(text, size, Color3B::BLACK);
        return label ? label->getContentSize().width : 0.0f;
    };
    for (const AchievementMgr::AchmtInfo& info : AchievementMgr::getInstance()->getAchievements()) {
        widestName = std::max(widestName, widthOf(chinese ? info.name_cn : info.name_en, chinese ? 50 : 40));
        // A row shows its description until it is earned, then the earned word.
        widestDescription = std::max(
            widestDescription, widthOf(chinese ? info.description_cn : info.description_en, chinese ? 30 : 25));
    }
    // The earned word is measured too, since any row may show it.
    widestDescription = std::max(widestDescription, widthOf(earned, chinese ? 30 : 25));
    auto scaleFor = [textWidth](float widest) {
        // Only too-wide text shrinks, never grows: widest 1000 in 802 gives 0.802, widest 500
        // gives 1, and negative room gives 0.
        return widest > textWidth && widest > 0 ? std::max(textWidth, 0.0f) / widest : 1.0f;
    };
    boardTextScales = TextScales{scaleFor(widestName), scaleFor(widestDescription)};
    textScalesWidth = textWidth;
    textScalesFound = true;
    return boardTextScales;
}

void AchievementBoard::tableCellHighlight(TableView*, TableViewCell* cell)
{
    // The cast leaves a tagged child that is not a sprite untinted.
    if (auto* background = dynamic_cast<engine::Sprite*>(cell->getChildByTag(kRowBackgroundTag))) {
        background->setColor(Color3B::GRAY);
        background->setOpacity(160);
    }
}

void AchievementBoard::tableCellUnhighlight(TableView*, TableViewCell* cell)
{
    if (auto* background = dynamic_cast<engine::Sprite*>(cell->getChildByTag(kRowBackgroundTag))) {
        background->setColor(Color3B::WHITE);
        background->setOpacity(255);
    }
}

void AchievementBoard::tableCellTouched(TableView*, TableViewCell* cell)
{
    const std::vector<AchievementMgr::AchmtInfo>& list = AchievementMgr::getInstance()->getAchievements();
    const ssize_t count = static_cast<ssize_t>(list.size());
    // Same reversal as tableCellAtIndex, so a touch opens the entry the row shows.
    const ssize_t e = count - cell->getIdx() - 1;
    if (e >= 0 && e < count)
        showDetail(list[static_cast<size_t>(e)], true);
    // The click sounds even when the index maps to no entry.
    SingletonState::getInstance()->playEffect("click.mp3");
}

void AchievementBoard::showDetail(const AchievementMgr::AchmtInfo& info, bool animated)
{
    const float W = visibleSize.width;
    // The earlier panel goes first, so at most one is a child.
    if (detail) {
        detail->removeFromParentAndCleanup(true);
        detail = nullptr;
    }
    detail = AchievementDetail::create(info, false);
    if (detail) {
        // Starts one screen width to the right and eases to the origin over 0.5 s.
        detail->setPosition(Point(W, 0));
        addChild(detail);
        detail->runAction(engine::EaseBackInOut::create(engine::MoveTo::create(0.5f, Point(0, 0))));
    }
    // Stops a slide still running from an earlier BACK.
    tableView->stopAllActions();
    if (animated) {
        isDetailShown = true;
        // The table eases off to the left over 0.3 s; unanimated, it jumps there instead.
        tableView->runAction(engine::EaseBackInOut::create(engine::MoveTo::create(0.3f, Point(-W, 0))));
    } else {
        isDetailShown = false;
        tableView->setPosition(Point(-W, 0));
    }
}

void AchievementBoard::setTitle(const char* title)
{
    if (titleLabel)
        titleLabel->setString(title ? title : "");
}

void AchievementBoard::onBack(engine::Ref*)
{
    // Kept alive for the sound below when the board removes itself.
    retain();
    // Slid in by a touch: the table returns over 0.5 s and the panel leaves right over 0.3 s,
    // while the board stays.
    if (isDetailShown) {
        const float W = visibleSize.width;
        tableView->stopAllActions();
        tableView->runAction(engine::EaseBackInOut::create(engine::MoveTo::create(0.5f, Point(0, 0))));
        if (detail) {
            detail->stopAllActions();
            detail->runAction(engine::EaseBackInOut::create(engine::MoveTo::create(0.3f, Point(W, 0))));
        }
        isDetailShown = false;
    } else {
        // Otherwise the board removes itself, even with an unanimated detail showing.
        removeFromParentAndCleanup(true);
    }
    SingletonState::getInstance()->playEffect("click.mp3");
    // Balances the retain; after removal this may drop the last reference.
    release();
}
