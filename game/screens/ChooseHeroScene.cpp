/*
 * Hero picker for the mode and difficulty held in SingletonState. buildStage lays out rowCount
 * horizontal bands (5 for mode 1, else 4), records each band's bottom in rowY, and fills the bands
 * with hero pairs, or in mode 1 puts a random-mix row in the bottom band. Touches are matched to
 * bands through rowY. A pick is saved in UserDefault under "KUserLikeHero" and "KUserLikeHeroMix",
 * which buildStage reads back to restore the choice. A reward notification, observed for the
 * scene's whole lifetime, reloads the rows through HeroRows.
 */
#include "game/screens/ChooseHeroScene.h"

#include <limits>

#include "engine/2d/actions/ActionAppearance.h"
#include "engine/2d/actions/ActionEase.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/events/Touch.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/play/GameRandom.h"
#include "game/screens/FramedButtons.h"
#include "game/screens/HeroRows.h"
#include "game/state/LocalizedStrings.h"
#include "game/popups/PopupParts.h"
#include "game/screens/SceneWith.h"
#include "game/screens/Screens.h"
#include "game/state/SingletonState.h"
#include "game/screens/TitleMenu.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

namespace {

// Observed from construction to destruction and handled by checkHeroUnlock.
const char* const kRewardNotification = "GETHERO_CALLBACK_NOTIFICATION";

// Difficulties 2 to 6 map to indexes 0 to 4, so mode 2 at difficulty 4 gives "S-HELL". Other
// difficulties give "CHOOSE HERO", and any mode other than 1 or 2 uses the plain list. The result
// is a LocalizedStrings key.
std::string titleKey(int mode, int difficulty)
{
    static const char* const kClassic[] = {"C-NORMAL", "C-NIGHTMARE", "C-HELL", "C-INFERNO", "C-DEVIL"};
    static const char* const kSurvive[] = {"S-NORMAL", "S-NIGHTMARE", "S-HELL", "S-INFERNO", "S-DEVIL"};
    static const char* const kOther[] = {"NORMAL MODE", "NIGHTMARE", "HELL MODE", "INFERNO MODE", "DEVIL MODE"};
    if (difficulty < 2 || difficulty > 6)
        return "CHOOSE HERO";
    const int i = difficulty - 2;
    return mode == 1 ? kClassic[i] : mode == 2 ? kSurvive[i] : kOther[i];
}

} // namespace

engine::Scene* ChooseHeroScene::createScene()
{
    return sceneWith<ChooseHeroScene>();
}

ChooseHeroScene* ChooseHeroScene::create()
{
    auto* layer = new ChooseHeroScene();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

ChooseHeroScene::ChooseHeroScene()
{
    engine::__NotificationCenter::getInstance()->addObserver(
        this, callfuncO_selector(ChooseHeroScene::checkHeroUnlock), kRewardNotification, nullptr);
}

ChooseHeroScene::~ChooseHeroScene()
{
    engine::__NotificationCenter::getInstance()->removeObserver(this, kRewardNotification);
}

bool ChooseHeroScene::isHeroAvailable(int number)
{
    return HeroRows::isAvailable(number);
}

// 1, 5, 2 and 6 are always in the pool, while 3, 7 and 4, 8 are added only when available. The
// pool is then topped up with extra 1, 5 pairs until it holds at least n, so heroes may repeat.
// For example, n = 6 with neither extra available gives {1,5,2,6,1,5}.
std::vector<int> ChooseHeroScene::mixPool(int n)
{
    std::vector<int> pool{1, 5, 2, 6};
    if (isHeroAvailable(3))
        pool.insert(pool.end(), {3, 7});
    if (isHeroAvailable(4))
        pool.insert(pool.end(), {4, 8});
    while (static_cast<int>(pool.size()) < n)
        pool.insert(pool.end(), {1, 5});
    return pool;
}

bool ChooseHeroScene::init()
{
    if (!engine::Layer::init())
        return false;
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -2);
    auto* touches = engine::EventListenerTouchAllAtOnce::create();
    touches->onTouchesBegan = [this](const std::vector<engine::Touch*>& t, engine::Event* e) { onTouchesBegan(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);

    buildStage();

    const Size visible = VisibleRect::getVisibleRect().size;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    // The buttons sit ±0.22 W from center, 0.9 H below the top. Their tags route through
    // menuCallback.
    FramedButtons::add(this,
                       {
                           {"BACK", 50, 50, BACK, Point(center.x - 0.22f * visible.width, top.y - 0.9f * visible.height), Size(200, 100)},
                           {"START", 50, 50, START, Point(center.x + 0.22f * visible.width, top.y - 0.9f * visible.height), Size(200, 100)},
                       },
                       false, [this](engine::Ref* sender) { menuCallback(sender); }, 2);

    auto* keys = engine::EventListenerKeyboard::create();
    // The back key leaves for the title menu.
    keys->onKeyReleased = [](engine::EventKeyboard::KeyCode key, engine::Event*) {
        if (key == engine::EventKeyboard::KeyCode::KEY_BACK)
            Screens::show(TitleMenu::createScene());
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    return true;
}

void ChooseHeroScene::buildStage()
{
    SingletonState* state = SingletonState::getInstance();
    const bool chinese = SingletonState::isChinese();
    visibleSize = VisibleRect::getVisibleRect().size;
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point bottom = VisibleRect::bottom();

    separator = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png");
    if (separator) {
        // Stretched to 90 % of the width at 0.83 H. Its bottom edge later caps how high the top
        // row's hero jumps.
        separator->setPreferredSize(Size(0.9f * W, separator->getContentSize().height));
        separator->setPosition(Point(center.x, bottom.y + 0.83f * H));
        addChild(separator);
    }

    const std::string title = LocalizedStrings::getInstance()->getString(titleKey(state->mode, state->difficulty).c_str());
    if (engine::Label* label = PopupParts::label(title, chinese ? 78 : 50, engine::Color3B::BLACK)) {
        label->setPosition(Point(center.x, top.y - 0.12f * H));
        addChild(label);
        if (engine::Sprite* badge = engine::Sprite::createWithSpriteFrameName(state->mode == 2 ? "plus.png" : "star.png")) {
            const Size t = label->getContentSize();
            badge->setPosition(Point(label->getPositionX() + 0.55f * t.width, label->getPositionY() + 0.55f * t.height));
            badge->setColor(engine::Color3B::BLACK);
            badge->setScale(chinese ? 0.8f : 0.6f);
            addChild(badge);
        }
    }

    rowCount = state->mode == 1 ? 5 : 4;
    // The bands fill 0.7 H starting 0.18 H above the bottom. With H = 1000 and 5 rows, gap is 140,
    // giving bands at 180, 320, 460, 600 and 740.
    const float gap = 0.7f * H / rowCount;
    for (int k = 0; k < rowCount; ++k) {
        const float y = bottom.y + 0.18f * H + k * gap;
        HeroRows::addBar(this, y);
        rowY[k] = y;
        if (state->mode == 1 && k == 0) {
            buildRandomMix(y);
            continue;
        }
        // Pairs are numbered from the top down. In the 4-row layout the bottom band holds pair 4
        // and the top band holds pair 1.
        HeroRows::addPair(this, rowCount - k, y);
    }
    // The stored value is the hero number minus one, so a fresh install chooses hero 1.
    ChooseHero(engine::UserDefault::getInstance()->getIntegerForKey("KUserLikeHero", 0) + 1);
    // This closes the top band for the touch test, so rowY holds rowCount + 1 entries.
    rowY[rowCount] = top.y;
}

void ChooseHeroScene::buildRandomMix(float y)
{
    SingletonState* state = SingletonState::getInstance();
    // A redraw replaces the earlier mix sprites, and state->mixHeroes is rebuilt to match.
    for (engine::Sprite* sprite : mixSprites)
        sprite->removeFromParent();
    mixSprites.clear();

    const int n = state->difficulty;
    std::vector<int> pool = mixPool(n);
    const float x0 = VisibleRect::left().x + 80;
    const float x1 = VisibleRect::right().x - 80;
    state->mixHeroes.clear();
    for (int i = 0; i < n && !pool.empty(); ++i) {
        // Draws without replacement. Because the pool holds at least n entries, the loop runs n
        // times, and a number is recorded even when its sprite fails to load.
        const size_t index = GameRandom::next32() % pool.size();
        const int number = pool[index];
        pool.erase(pool.begin() + static_cast<long>(index));
        state->mixHeroes.push_back(number);
        engine::Sprite* hero = HeroRows::runningHero(number);
        if (!hero)
            continue;
        // Spread evenly between insets of 80 points: with x0 = 80, x1 = 1000 and n = 3, the heroes
        // land at 80, 540 and 1000. A single hero sits at the left inset.
        const float x = n > 1 ? x0 + (x1 - x0) * i / (n - 1) : x0;
        hero->setPosition(Point(x, y + hero->getContentSize().height / 2));
        addChild(hero, 2);
        mixSprites.pushBack(hero);
    }
}

engine::Node* ChooseHeroScene::getSeparator() const
{
    return separator;
}

void ChooseHeroScene::ChooseHero(int number)
{
    SingletonState* state = SingletonState::getInstance();
    // When the mix was the last pick in mode 1, the mix row jumps instead of a single hero.
    if (state->mode == 1 && engine::UserDefault::getInstance()->getBoolForKey("KUserLikeHeroMix", false)) {
        MixHeroJump(true);
        return;
    }
    // The top row's hero jumps no higher than the title's separator.
    HeroRows::choose(this, number, rowY, rowCount, rowCount == 5 ? 0.75f : 1.0f,
                     separator ? separator->getBoundingBox().getMinY() : std::numeric_limits<float>::max());
}

void ChooseHeroScene::MixHeroJump(bool on)
{
    for (engine::Sprite* hero : mixSprites) {
        const float h = hero->getContentSize().height;
        // The jump tag tells whether a hero is already jumping. Turning on does not restart a
        // jump, and turning off puts the hero back at rowY[0] + h/2, its resting height from
        // buildRandomMix.
        const bool jumping = hero->getActionByTag(kJumpActionTag) != nullptr;
        if (on) {
            if (!jumping)
                HeroRows::jump(hero, rowCount == 5 ? h * 0.75f : h);
        } else if (jumping) {
            hero->stopActionByTag(kJumpActionTag);
            hero->setPositionY(rowY[0] + h / 2);
        }
    }
}

void ChooseHeroScene::onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event*)
{
    SingletonState* state = SingletonState::getInstance();
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    const Point left = VisibleRect::left();
    const Point center = VisibleRect::center();
    for (engine::Touch* touch : touches) {
        const Point at = touch->getLocation();
        for (int k = 0; k < rowCount; ++k) {
            // Each band spans the full width from the left edge up to the next rowY.
            const engine::Rect band(left.x, rowY[k], visibleSize.width, rowY[k + 1] - rowY[k]);
            if (!band.containsPoint(at))
                continue;
            if (state->mode == 1 && k == 0) {
                ChooseHero(-1);
                buildRandomMix(rowY[0]);
                MixHeroJump(true);
                state->playEffect("5.mp3");
                // Saved so that later calls to ChooseHero, and the next visit, restore the mix.
                // Removing the old notice first lets a repeated tap restart it.
                defaults->setBoolForKey("KUserLikeHeroMix", true);
                removeChildByTag(kMixNoticeTag, true);
                engine::Label* notice = PopupParts::label(LocalizedStrings::getInstance()->getString("RANDOM MIX"), 28,
                                                          engine::Color3B::BLACK);
                if (notice) {
                    notice->setPosition(Point(center.x, rowY[0] + 0.11f * visibleSize.height));
                    notice->setOpacity(0);
                    addChild(notice, 0, kMixNoticeTag);
                    notice->runAction(engine::Sequence::create(
                        engine::FadeIn::create(0.5f), engine::DelayTime::create(1.0f), engine::FadeOut::create(0.5f),
                        engine::CallFuncN::create([](engine::Node* n) { n->removeFromParent(); }), nullptr));
                }
                // This returns from the whole handler, so touches after this one in the same event
                // are ignored.
                return;
            }
            const int rowLeft = rowCount - k;
            // The right half adds 4: in band rowLeft 2, a touch right of center gives hero 6.
            const int number = rowLeft + (at.x > center.x ? 4 : 0);
            // A number with no child under that tag is ignored.
            if (!getChildByTag(number))
                continue;
            state->playEffect(engine::StringUtils::format("%d.mp3", rowLeft).c_str());
            if (isHeroAvailable(number)) {
                defaults->setBoolForKey("KUserLikeHeroMix", false);
                // The number is stored minus one and read back plus one in buildStage.
                defaults->setIntegerForKey("KUserLikeHero", number - 1);
                ChooseHero(number);
                MixHeroJump(false);
            } else {
                // Picking a locked hero opens its unlock popup instead.
                Screens::showUnlockPopup(number);
            }
        }
    }
}

void ChooseHeroScene::menuCallback(engine::Ref* sender)
{
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    SingletonState* state = SingletonState::getInstance();
    if (node->getTag() == START) {
        state->playEffect("click.mp3");
        // Mode 1 starts play 1, and every other mode starts play 2.
        Screens::show(Screens::play(state->mode == 1 ? 1 : 2));
    } else if (node->getTag() == BACK) {
        Screens::show(TitleMenu::createScene());
        state->playEffect("click.mp3");
    }
}

void ChooseHeroScene::checkHeroUnlock(engine::Ref*)
{
    // Rebuilds through the factory, so the new rows reflect the unlocked hero.
    HeroRows::reloadForReward(this, [] { return ChooseHeroScene::createScene(); });
}
