/*
 * The leaderboard screen: a white layer with a title, a back button, an offline notice and two
 * pages in one frame. The pages are LeaderboardPage's list and RankPage's table, and only one is
 * visible at a time. createScene records the layer in SingletonState's leaderboardPage; the
 * destructor and back clear it when it still points here. Choosing a row swaps to the table and
 * sets the title to the mode's name. back swaps to the list again, or from the list leaves for the
 * title screen. scoresChanged refreshes the notice, the list's places and the table.
 */
#include "game/leaderboard/LeaderboardScene.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/text/Label.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/director/Director.h"
#include "game/leaderboard/LeaderboardParts.h"
#include "game/leaderboard/LeaderboardScores.h"
#include "game/leaderboard/RankPage.h"
#include "game/screens/Screens.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Color3B;
using engine::Point;
using engine::Size;

engine::Scene* LeaderboardScene::createScene()
{
    engine::Scene* scene = engine::Scene::create();
    if (LeaderboardScene* layer = LeaderboardScene::create()) {
        scene->addChild(layer);
        // The layer is recorded only when it was made; the scene is returned either way.
        SingletonState::getInstance()->leaderboardPage = layer;
    }
    return scene;
}

LeaderboardScene* LeaderboardScene::create()
{
    auto* layer = new LeaderboardScene();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

LeaderboardScene::~LeaderboardScene()
{
    // Answers that arrive later must not reach a screen that is gone, however it went.
    SingletonState* state = SingletonState::getInstance();
    // The pointer is cleared only while it still names this layer, so a newer screen's entry is
    // kept.
    if (state->leaderboardPage == this)
        state->leaderboardPage = nullptr;
}

std::string LeaderboardScene::titleText()
{
    return SingletonState::isChinese() ? "排行榜" : "LEADERBOARDS";
}

bool LeaderboardScene::init()
{
    if (!engine::Layer::init())
        return false;
    visibleSize = engine::Director::getInstance()->getVisibleSize();
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();

    // A plain white layer at z −1, behind every other child.
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -1);

    titleLabel = LeaderboardParts::label(titleText(), SingletonState::isChinese() ? 60 : 40, Color3B::BLACK);
    if (titleLabel) {
        titleLabel->setPosition(Point(center.x, top.y - 0.1f * H));
        addChild(titleLabel);
    }

    // Both pages fill the same frame under the title; the table starts hidden.
    const Point pageOrigin(center.x - 0.4f * W, center.y - 0.4f * H);
    // The same 0.14 as LeaderboardParts::headerHeight, so the border's title line falls under the
    // tab strip.
    const float header = 0.14f * H;
    leaderboardPage = LeaderboardPage::create();
    rankPage = RankPage::create();
    // If either page is missing, init fails.
    if (!leaderboardPage || !rankPage)
        return false;
    leaderboardPage->setPosition(pageOrigin);
    // The border is added after the page has built its rows, so its bars share the page's
    // children.
    LeaderboardParts::addBorder(leaderboardPage, Color3B::GRAY, header);
    leaderboardPage->onModeChosen = [this](const LeaderboardPage::ModeInfo& mode) { openLeaderboard(mode); };
    addChild(leaderboardPage);
    rankPage->setPosition(pageOrigin);
    LeaderboardParts::addBorder(rankPage, Color3B::GRAY, header);
    rankPage->setVisible(false);
    addChild(rankPage);

    engine::Sprite* backNormal = engine::Sprite::createWithSpriteFrameName("back.png");
    engine::Sprite* backSelected = engine::Sprite::createWithSpriteFrameName("back.png");
    if (backNormal && backSelected) {
        backSelected->setOpacity(200);
        auto* item = engine::MenuItemSprite::create(backNormal, backSelected, [this](engine::Ref*) { back(); });
        // The back button is at the title's height, one tenth of the width in from the left edge.
        item->setPosition(Point(VisibleRect::left().x + 0.1f * W, top.y - 0.1f * H));
        engine::Menu* menu = engine::Menu::create(item, nullptr);
        menu->setPosition(Point(0, 0));
        addChild(menu, 10);
    }

    auto* keys = engine::EventListenerKeyboard::create();
    // A release of any key, not only a back key, acts like the back button.
    keys->onKeyReleased = [this](engine::EventKeyboard::KeyCode, engine::Event*) { back(); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

    // Between the title and the pages; the rows show the bests kept on this device meanwhile.
    offlineNotice = LeaderboardParts::label(LocalizedStrings::getInstance()->getString("Online Boards Unavailable"),
                                            24, Color3B::GRAY);
    if (offlineNotice) {
        offlineNotice->setPosition(Point(center.x, top.y - 0.16f * H));
        addChild(offlineNotice);
    }
    // The scores for the ten keys are loaded before the notice's visibility is set from them.
    LeaderboardScores::load(LeaderboardPage::keys());
    showAvailability();
    return true;
}

void LeaderboardScene::showAvailability()
{
    if (offlineNotice)
        offlineNotice->setVisible(!LeaderboardScores::onlineAvailable());
}

void LeaderboardScene::back()
{
    // Once leaving, further presses are ignored, so the title screen is shown only once.
    if (_leaving)
        return;
    SingletonState* state = SingletonState::getInstance();
    state->playEffect("click.mp3");
    // From the list, back leaves the screen; from the table, it returns to the list.
    if (!rankPage->isVisible()) {
        _leaving = true;
        // The registration is dropped before the switch, so results that arrive during it do not
        // reach this layer.
        if (state->leaderboardPage == this)
            state->leaderboardPage = nullptr;
        Screens::show(Screens::title());
        return;
    }
    rankPage->setVisible(false);
    leaderboardPage->setVisible(true);
    // The title goes back to the screen's own text.
    if (titleLabel)
        titleLabel->setString(titleText());
}

void LeaderboardScene::openLeaderboard(const LeaderboardPage::ModeInfo& mode)
{
    leaderboardPage->setVisible(false);
    rankPage->setVisible(true);
    rankPage->showLeaderboard(mode.key);
    if (titleLabel)
        titleLabel->setString(mode.name);
    // The click sound plays after the table has been asked for the new key.
    SingletonState::getInstance()->playEffect("click.mp3");
}

// All the list's places are refreshed. The table reloads only when it is showing this key;
// otherwise only its notice is refreshed.
void LeaderboardScene::scoresChanged(const std::string& key)
{
    showAvailability();
    leaderboardPage->refreshRanks();
    if (rankPage->isVisible() && rankPage->leaderboardKey == key)
        rankPage->reload();
    else
        rankPage->refreshNotice();
}
