/*
 * Builds the result screen shown after a single-player round. init adds a red backdrop, sends any
 * released key back to the title and swallows touches, but draws no result; initWithTime must
 * follow it to lay out the mode title, time and stored best, store and report a new best, announce
 * an unlocked difficulty and add SHARE, RETRY and BACK. The static helpers map mode 1 or 2 with
 * difficulty 2 to 6 to storage keys and achievement ids, and give empty strings otherwise.
 * menuCallback dispatches on the button tags, while fireworksCount and isShareImageReady carry
 * state across repeated fireworks and shares.
 */
#include "game/results/GameOverLayer.h"

#include <cmath>
#include <cstdint>

#include "engine/2d/actions/ActionAppearance.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/achievements/AchievementMgr.h"
#include "game/state/LocalizedStrings.h"
#include "game/screens/FramedButtons.h"
#include "game/results/ResultFireworks.h"
#include "game/results/ResultShare.h"
#include "game/screens/Screens.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "services/GameCenterBridge.h"

using engine::Point;
using engine::Size;

namespace {

// The button frames: RETRY's, and those of BACK and SHARE.
const Size kRetryFrame(300, 150);
const Size kSideFrame(200, 100);

// Centres the anchor and sets the colour only when creation succeeded; a null label is returned as
// is, so every caller tests it before use.
engine::Label* systemLabel(const std::string& text, float size, const engine::Color3B& colour)
{
    engine::Label* label = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size, Size(0, 0),
                                                               engine::TextHAlignment::LEFT,
                                                               engine::TextVAlignment::TOP);
    if (label) {
        label->setAnchorPoint(Point(0.5f, 0.5f));
        label->setColor(colour);
    }
    return label;
}

// Difficulties 2 to 6 index five entries by difficulty - 2, so mode 2 with difficulty 4 gives
// "S-HELL"; any mode other than 1 or 2 takes the third table. Out of range gives an empty key, and
// the caller then keeps "GAME OVER".
std::string modeLabelKey(int mode, int difficulty)
{
    static const char* const kClassic[] = {"C-NORMAL", "C-NIGHTMARE", "C-HELL", "C-INFERNO", "C-DEVIL"};
    static const char* const kSurvive[] = {"S-NORMAL", "S-NIGHTMARE", "S-HELL", "S-INFERNO", "S-DEVIL"};
    static const char* const kOther[] = {"NORMAL MODE", "NIGHTMARE", "HELL MODE", "INFERNO MODE", "DEVIL MODE"};
    if (difficulty < 2 || difficulty > 6)
        return std::string();
    const int i = difficulty - 2;
    return mode == 1 ? kClassic[i] : mode == 2 ? kSurvive[i] : kOther[i];
}

} // namespace

// Mode 1 with difficulty 3 gives "Korvanth.Normal". An empty result means no stored best is read
// and nothing is written.
std::string GameOverLayer::bestTimeKey(int mode, int difficulty)
{
    static const char* const kClassic[] = {"Korvanth.Easy", "Korvanth.Normal", "Korvanth.Hard", "Korvanth.INFERNO",
                                           "Korvanth.DevilMode"};
    static const char* const kSurvive[] = {"Survive_EasyScore", "Survive_NormalScore", "Survive_HardScore",
                                           "Survive_HardHardScore", "Survive_DevilModeScore"};
    if (difficulty < 2 || difficulty > 6 || (mode != 1 && mode != 2))
        return std::string();
    return mode == 1 ? kClassic[difficulty - 2] : kSurvive[difficulty - 2];
}

// The number counts from 1, not 2: mode 2 with difficulty 5 gives "S_4".
std::string GameOverLayer::achievementModeId(int mode, int difficulty)
{
    if (difficulty < 2 || difficulty > 6 || (mode != 1 && mode != 2))
        return std::string();
    return engine::StringUtils::format("%s_%d", mode == 1 ? "C" : "S", difficulty - 1);
}

GameOverLayer* GameOverLayer::create()
{
    auto* layer = new GameOverLayer();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

GameOverLayer::~GameOverLayer() = default;

bool GameOverLayer::init()
{
    if (!engine::Layer::init())
        return false;
    // At z -1 the colour stays behind every child added later at the default z of 0.
    addChild(engine::LayerColor::create(engine::Color4B(248, 36, 44, 255)), -1);
    auto* keys = engine::EventListenerKeyboard::create();
    // The key code is ignored: releasing any key leaves for the title.
    keys->onKeyReleased = [this](engine::EventKeyboard::KeyCode, engine::Event*) { backToMenu(); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    // The round under this layer must not see the taps meant for the result.
    auto* touches = engine::EventListenerTouchOneByOne::create();
    touches->setSwallowTouches(true);
    // Returning true claims each touch at its start, which the swallowing needs in order to keep
    // it from the nodes below.
    touches->onTouchBegan = [](engine::Touch*, engine::Event*) { return true; };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);
    return true;
}

void GameOverLayer::onExit()
{
    engine::Layer::onExit();
}

void GameOverLayer::initWithTime(double seconds)
{
    SingletonState* state = SingletonState::getInstance();
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    // Kept for the share text, which is built later from it.
    roundTime = seconds;
    const Size visible = VisibleRect::getVisibleRect().size;
    const float W = visible.width;
    const float H = visible.height;
    const bool chinese = SingletonState::isChinese();
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point bottom = VisibleRect::bottom();
    const int mode = state->mode;
    const int difficulty = state->difficulty;

    const std::string achievementMode = achievementModeId(mode, difficulty);
    if (!achievementMode.empty())
        AchievementMgr::getInstance()->check(achievementMode.c_str(), static_cast<int>(seconds));
    const std::string key = bestTimeKey(mode, difficulty);
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    // With no key the best stays 0, so the new-best branch below runs for any positive time, but
    // nothing is stored.
    double best = key.empty() ? 0.0 : SingletonState::storedBestTime(key.c_str());

    if (auto* line = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian_white.png")) {
        line->setPreferredSize(Size(0.9f * W, line->getContentSize().height));
        line->setPosition(Point(center.x, bottom.y + 0.8f * H));
        addChild(line);
    }

    modeLabel = strings->getString("GAME OVER");
    const std::string labelKey = modeLabelKey(mode, difficulty);
    if (!labelKey.empty())
        modeLabel = strings->getString(labelKey.c_str());
    // Only the top difficulty gets the badge.
    if (difficulty == 6) {
        // The badge's word is drawn in the picture: the Chinese one for a Chinese player.
        if (engine::Sprite* amazing =
                engine::Sprite::createWithSpriteFrameName(chinese ? "AmzaingMode_cn.png" : "AmzaingMode.png")) {
            // Smaller and higher than a button would sit: clear of RETRY, so it reads as a badge.
            amazing->setScale(0.75f);
            amazing->setPosition(Point(center.x, bottom.y + 0.51f * H));
            addChild(amazing);
        }
    }
    if (engine::Label* title = systemLabel(modeLabel, chinese ? 98 : 70, engine::Color3B::WHITE)) {
        title->setPosition(Point(center.x, top.y - 0.13f * H));
        addChild(title);
        // The badge goes 0.55 of the title's size right of and above its centre; with the centred
        // anchor, 0.5 would be exactly the corner, so it sits just past the top-right corner.
        if (engine::Sprite* badge = engine::Sprite::createWithSpriteFrameName(mode == 2 ? "plus.png" : "star.png")) {
            badge->setScale(0.9f);
            const Size t = title->getContentSize();
            badge->setPosition(Point(title->getPositionX() + 0.55f * t.width, title->getPositionY() + 0.55f * t.height));
            addChild(badge);
        }
    }
    if (engine::Label* time = systemLabel(engine::StringUtils::format(chinese ? "%.3f秒" : "%.3fs", seconds), 100,
                                          engine::Color3B::BLACK)) {
        time->setPosition(Point(center.x, top.y - 0.32f * H));
        addChild(time);
    }
    // The format's placeholders were checked when the strings were loaded.
    const std::string bestText = engine::StringUtils::format(strings->getString("BEST SCORE").c_str(), best);
    if (engine::Label* bestLabel = systemLabel(bestText, 40, engine::Color3B::BLACK)) {
        bestLabel->setPosition(Point(center.x, top.y - 0.42f * H));
        addChild(bestLabel);
    }

    // Only a strictly greater time counts; equalling the best shows nothing and writes nothing.
    if (best < seconds) {
        struct Next
        {
            double threshold;
            const char* name;
        };
        // Difficulties 2 to 4 each reach the next mode at a threshold. For difficulty 3 with a
        // best of 35 and a time of 41.2, 35 < 40 <= 41.2, so HELL MODE is announced; a best
        // already at 40 or more means it was announced before and is not announced again.
        static const Next kNext[] = {{20, "NIGHTMARE"}, {40, "HELL MODE"}, {60, "INFERNO MODE"}};
        if (difficulty >= 2 && difficulty <= 4) {
            const Next& next = kNext[difficulty - 2];
            if (best < next.threshold && next.threshold <= seconds) {
                const std::string name = strings->getString(next.name);
                const std::string text =
                    engine::StringUtils::format(strings->getString("ModeUnlocked").c_str(), name.c_str());
                if (engine::Label* unlocked = systemLabel(text, 30, engine::Color3B::BLACK)) {
                    // Midway between RETRY's frame and the frames of BACK and SHARE.
                    const float retryBottom = 0.62f * H + kRetryFrame.height / 2;
                    const float pairTop = 0.8f * H - kSideFrame.height / 2;
                    unlocked->setPosition(Point(center.x, top.y - 0.5f * (retryBottom + pairTop)));
                    addChild(unlocked);
                }
            }
        }
        if (!key.empty()) {
            defaults->setDoubleForKey(key.c_str(), seconds);
            // Progress must survive whatever way the game is left next.
            defaults->flush();
        }
        if (engine::Label* record = systemLabel(strings->getString("NEW HIGH SCORE"), 50, engine::Color3B::YELLOW)) {
            if (!chinese)
                record->setScale(0.8f);
            record->setPosition(Point(center.x, top.y - 0.24f * H));
            addChild(record);
            // Three bursts follow, 0.5, 1.0 and 1.5 s from now.
            showCaiPao(this);
            // Opacity starts at zero so the fade-in runs the full 0.5 s from invisible.
            record->setOpacity(0);
            record->runAction(engine::FadeIn::create(0.5f));
        }
        state->playEffect("congrats.mp3");
        // From here best holds the new record, so the score reported below is this round's time.
        best = seconds;
    }

    // Whole milliseconds, truncated.
    GameCenterBridge::reportScore(static_cast<int64_t>(best * 1000), key.c_str());

    // Each button carries its Tag, which menuCallback switches on.
    FramedButtons::add(this,
                       {
                           {"SHARE", 50, 55, SHARE, Point(center.x + 0.28f * W, top.y - 0.8f * H), kSideFrame},
                           {"RETRY", 65, 70, RETRY, Point(center.x, top.y - 0.62f * H), kRetryFrame},
                           {"BACK", 50, 55, BACK, Point(center.x - 0.28f * W, top.y - 0.8f * H), kSideFrame},
                       },
                       chinese, [this](engine::Ref* sender) { menuCallback(sender); });
}

void GameOverLayer::showCaiPao(engine::Ref*)
{
    // Each sequence waits 0.5 * i seconds, which staggers the three bursts instead of firing them
    // together.
    for (int i = 1; i <= 3; ++i) {
        runAction(engine::Sequence::create(engine::DelayTime::create(0.5f * i),
                                           engine::CallFuncN::create([this](engine::Node*) { fireOneBurst(); }),
                                           nullptr));
    }
}

void GameOverLayer::fireOneBurst()
{
    // The count is passed before it is incremented, so every burst in a layer's life gets a
    // different index, across repeated showCaiPao calls too.
    ResultFireworks::burst(this, fireworksCount, 999, ResultFireworks::Heights{0.72f, 0.77f, 0.75f, 0.7f});
    fireworksCount += 1;
}

void GameOverLayer::menuCallback(engine::Ref* sender)
{
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    SingletonState* state = SingletonState::getInstance();
    switch (node->getTag()) {
    case SHARE:
        state->playEffect("click.mp3");
        share();
        break;
    case RETRY:
        state->playEffect("click.mp3");
        // Mode 1 replays as 1; every other mode replays as 2.
        Screens::show(Screens::play(state->mode == 1 ? 1 : 2));
        break;
    case BACK:
        // The count is tested before it is incremented: presses one to three raise it from 0 to 3,
        // the fourth finds 3 and shows the ad and resets it to 0, then counts it as 1. So the ad
        // comes on the fourth press and then on every third.
        if (state->backPressCount > 2) {
            state->backPressCount = 0;
            state->showAd(2, true);
        }
        state->backPressCount += 1;
        Screens::show(Screens::title());
        state->playEffect("click.mp3");
        break;
    default:
        break;
    }
}

void GameOverLayer::backToMenu()
{
    // Unlike BACK, this plays no sound and leaves backPressCount alone.
    Screens::show(Screens::title());
}

void GameOverLayer::share()
{
    // Both values come from initWithTime; sharing before it would format 0 and an empty label.
    const std::string text = engine::StringUtils::format(
        LocalizedStrings::getInstance()->getString("ShareText-GameOver").c_str(), roundTime, modeLabel.c_str());
    // The flag is passed as it stands, and the callback sets it true, so every later call passes
    // true.
    ResultShare::share(this, isShareImageReady, ResultShare::Timing{0.5f, 0.6f}, text,
                       [this] { isShareImageReady = true; });
}
