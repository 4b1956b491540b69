#include "game/results/MatchOverLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "engine/2d/actions/ActionAnimate.h"
#include "engine/2d/actions/ActionAppearance.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/Animation.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/online/SingletonMatchState.h"
#include "game/popups/LoadingOverlay.h"
#include "game/popups/NameText.h"
#include "game/state/LocalizedStrings.h"
#include "game/play/PlayField.h"
#include "game/screens/FramedButtons.h"
#include "game/results/ResultFireworks.h"
#include "game/results/ResultShare.h"
#include "game/screens/Screens.h"
#include "game/state/SingletonState.h"
#include "game/popups/SwallowTouches.h"
#include "game/state/VisibleRect.h"
#include "services/GameCenterBridge.h"
#include "services/net/MatchRecords.h"

using engine::Point;
using engine::Size;

namespace {

const char* const kMatchMessage = "MATCH_GAME_MESSAGE";
const char* const kMatchReady = "MATCH_READY__NOTIFICATION";
const char* const kCloseRestRemind = "CloseRestRemind__NOTIFICATION";
const float kStartDelay = 1.2f;
const int kHeroCount = 8;
// The clear space inside the chat box's ends, as its own text keeps.
const float kChatInset = 16.0f;
// The clear space between a name and the screen's edge or the other name.
const float kNameGap = 16.0f;

engine::Label* systemLabel(const std::string& text, float size, const engine::Color3B& colour)
{
    engine::Label* label = engine::Label::createWithSystemFont(text, "ArialRoundedMTBold", size, Size(0, 0),
                                                               engine::TextHAlignment::LEFT,
                                                               engine::TextVAlignment::TOP);
    if (label)
        label->setColor(colour);
    return label;
}

std::string localized(const char* key)
{
    return LocalizedStrings::getInstance()->getString(key);
}

std::string opponentName()
{
    return engine::UserDefault::getInstance()->getStringForKey("OtherPlayNameStr", std::string());
}

std::string countsText(int wins, int losses)
{
    // The format's two integers were checked when the strings were loaded.
    return engine::StringUtils::format(localized("WIN: LOSE:").c_str(), wins, losses);
}

// A hero index that came from the store or from the peer, kept to the heroes that exist.
int heroInRange(int hero)
{
    return std::clamp(hero, 0, kHeroCount - 1);
}

struct OnlineKey
{
    int mode;
    int difficulty;
    const char* key;
    const char* title;
};

const OnlineKey kOnlineKeys[] = {
    {0, 4, "Korvanth.HellOnline", "C-NORMAL"},          {0, 6, "Korvanth.DevilOnline", "C-DEVIL"},
    {100, 2, "Survive_EasyScore", "S-NORMAL"},           {100, 3, "Survive_NormalScore", "S-NIGHTMARE"},
    {100, 4, "Survive_HardScore", "S-HELL"},             {100, 5, "Survive_HardHardScore", "S-INFERNO"},
    {100, 6, "Survive_DevilModeScore", "S-DEVIL"},
};

const OnlineKey* onlineKey(int mode, int difficulty)
{
    for (const OnlineKey& k : kOnlineKeys)
        if (k.mode == mode && k.difficulty == difficulty)
            return &k;
    return nullptr;
}

} // namespace

std::string MatchOverLayer::bestTimeKey(int mode, int difficulty)
{
    const OnlineKey* k = onlineKey(mode, difficulty);
    return k ? k->key : std::string();
}

std::string MatchOverLayer::titleKey(int mode, int difficulty)
{
    const OnlineKey* k = onlineKey(mode, difficulty);
    return k ? k->title : std::string();
}

MatchOverLayer* MatchOverLayer::create()
{
    auto* layer = new MatchOverLayer();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

MatchOverLayer::MatchOverLayer()
{
    engine::__NotificationCenter* center = engine::__NotificationCenter::getInstance();
    center->addObserver(this, callfuncO_selector(MatchOverLayer::MatchMessage), kMatchMessage, nullptr);
    center->addObserver(this, callfuncO_selector(MatchOverLayer::onMatchReady), kMatchReady, nullptr);
    center->addObserver(this, callfuncO_selector(MatchOverLayer::onCloseRestRemind), kCloseRestRemind, nullptr);
    // The peer's request may come before this layer (its result came first): it is kept, and
    // cleared when a round begins instead (the match code does that).
    SingletonState::getInstance()->selfWantsAgain = false;
}

MatchOverLayer::~MatchOverLayer()
{
    engine::__NotificationCenter* center = engine::__NotificationCenter::getInstance();
    center->removeObserver(this, kMatchMessage);
    center->removeObserver(this, kMatchReady);
    center->removeObserver(this, kCloseRestRemind);
    // The box may be held a moment longer than this layer (by the text input): it must not call
    // back into a layer that is gone.
    if (chatBox)
        chatBox->setDelegate(nullptr);
}

bool MatchOverLayer::init()
{
    if (!engine::Layer::init())
        return false;
    visibleSize = VisibleRect::getVisibleRect().size;
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -2);
    auto* keys = engine::EventListenerKeyboard::create();
    keys->onKeyReleased = [](engine::EventKeyboard::KeyCode, engine::Event*) {};
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    // The round under this layer must not see the taps meant for the result.
    swallowTouches(this);
    if (auto* line = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png")) {
        line->setPreferredSize(Size(0.9f * visibleSize.width, line->getContentSize().height));
        line->setPosition(Point(VisibleRect::center().x, VisibleRect::bottom().y + 0.85f * visibleSize.height));
        addChild(line);
    }
    return true;
}

void MatchOverLayer::onExit()
{
    engine::Layer::onExit();
}

LoadingOverlay* MatchOverLayer::getWaitPanel() const
{
    return dynamic_cast<LoadingOverlay*>(getChildByTag(WAIT_PANEL));
}

void MatchOverLayer::initWithTime(double seconds)
{
    SingletonState* state = SingletonState::getInstance();
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const bool chinese = SingletonState::isChinese();
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();

    std::string title = localized("GAME OVER");
    const std::string key = bestTimeKey(state->mode, state->difficulty);
    if (!key.empty())
        title = localized(titleKey(state->mode, state->difficulty).c_str());
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    const double best = key.empty() ? 0.0 : SingletonState::storedBestTime(key.c_str());
    roundTime = seconds;
    modeLabel = title;

    if (engine::Label* titleLabel = systemLabel(title, chinese ? 80 : 70, engine::Color3B::BLACK)) {
        titleLabel->setAnchorPoint(Point(0.5f, 0.5f));
        titleLabel->setPosition(Point(center.x, top.y - 0.1f * H));
        addChild(titleLabel);
        const char* badgeFrame = state->mode == 100 ? "plus.png" : "star.png";
        if (engine::Sprite* badge = engine::Sprite::createWithSpriteFrameName(badgeFrame)) {
            const Size t = titleLabel->getContentSize();
            badge->setPosition(
                Point(titleLabel->getPositionX() + 0.55f * t.width, titleLabel->getPositionY() + 0.55f * t.height));
            badge->setColor(engine::Color3B::BLACK);
            badge->setScale(0.8f);
            addChild(badge);
        }
    }
    if (engine::Label* time = systemLabel(engine::StringUtils::format(chinese ? "%.3f秒" : "%.3fs", seconds), 80,
                                          engine::Color3B::BLACK)) {
        time->setPosition(Point(center.x, top.y - 0.2f * H));
        addChild(time);
    }

    // Without a key (not an online mode) there is no best to beat and nothing to report.
    if (!key.empty() && best < seconds) {
        defaults->setDoubleForKey(key.c_str(), seconds);
        // Progress must survive whatever way the game is left next.
        defaults->flush();
        if (engine::Label* record = systemLabel(localized("NEW HIGH SCORE"), 30, engine::Color3B::RED)) {
            record->setPosition(Point(center.x, top.y - 0.25f * H));
            addChild(record, 2);
            record->setOpacity(0);
            record->runAction(engine::FadeIn::create(0.5f));
        }
        state->playEffect("congrats.mp3");
        if (roundTime < 18)
            showCaiPao();
        // Whole milliseconds, truncated.
        GameCenterBridge::reportScore(static_cast<int64_t>(seconds * 1000), key.c_str());
    }

    showWinLose();
    createChatBox();
    // The peer asked to play again before this result showed.
    if (state->peerWantsAgain && !state->selfWantsAgain)
        bubble(localized("Play Again"));

    FramedButtons::add(this,
                       {
                           {"SHARE", 40, 50, SHARE, Point(center.x + 0.28f * W, top.y - 0.72f * H), Size(180, 90)},
                           {"RETRY", 65, 70, RETRY, Point(center.x, top.y - 0.56f * H), Size(280, 140)},
                           {"BACK", 40, 50, BACK, Point(center.x - 0.28f * W, top.y - 0.72f * H), Size(180, 90)},
                       },
                       chinese, [this](engine::Ref* sender) { menuCallback(sender); });
}

void MatchOverLayer::initWithoutResult()
{
    noResult = true;
    peerLeft = true; // nobody to play again with
    connectionLost = true;
    const bool chinese = SingletonState::isChinese();
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const float H = visibleSize.height;
    if (engine::Label* title = engine::Label::createWithSystemFont(
            // 44 in both languages: the Chinese sentence then stays on one line.
            localized("Connection Lost"), "ArialRoundedMTBold", 44, Size(0.9f * visibleSize.width, 0),
            engine::TextHAlignment::CENTER, engine::TextVAlignment::TOP)) {
        title->setColor(engine::Color3B::BLACK);
        // Under the line at the top (0.15 H down), clear of it however many lines it takes.
        title->setAnchorPoint(Point(0.5f, 1.0f));
        title->setPosition(Point(center.x, top.y - 0.15f * H - 24));
        addChild(title);
    }
    FramedButtons::add(this, {{"BACK", 40, 50, BACK, Point(center.x, top.y - 0.56f * H), Size(180, 90)}}, chinese,
                       [this](engine::Ref* sender) { menuCallback(sender); });
}

void MatchOverLayer::showWinLose()
{
    SingletonState* state = SingletonState::getInstance();
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const Point center = VisibleRect::center();
    const Point base(center.x, VisibleRect::bottom().y + 0.6f * H);
    const Point left(center.x - 0.28f * W, base.y);
    const Point right(center.x + 0.28f * W, base.y);

    // The winner stands on the left on both devices.
    const bool won = state->player1Won == state->isPlayer1;
    Point ownAt = won ? left : right;
    Point opponentAt = won ? right : left;
    const int own = heroInRange(defaults->getIntegerForKey("KUserLikeHero", 0));
    const int other = heroInRange(state->opponentHero);
    if (own == 5)
        ownAt.y -= 4;
    if (other == 5)
        opponentAt.y -= 4;

    auto heroSprite = [this](int hero, bool winner, const Point& at) {
        const std::string frame =
            engine::StringUtils::format(winner ? "role%d_win_00.png" : "role%d_lose_00.png", hero + 1);
        engine::Sprite* sprite = engine::Sprite::createWithSpriteFrameName(frame);
        if (!sprite)
            sprite = engine::Sprite::create();
        sprite->setAnchorPoint(Point(0.5f, 0));
        sprite->setPosition(at);
        addChild(sprite, 0);
        return sprite;
    };
    ownHero = heroSprite(own, won, ownAt);
    opponentHero = heroSprite(other, !won, opponentAt);

    // Each name centred over its hero, clear of the screen's edge and of the other name.
    const float nameWidth = 2 * std::min(0.28f * W - kNameGap / 2, center.x - 0.28f * W - VisibleRect::left().x - kNameGap);
    auto nameLabel = [nameWidth](engine::Sprite* sprite, const char* key, bool winner) {
        const std::string name = engine::UserDefault::getInstance()->getStringForKey(key, std::string());
        if (engine::Label* label = NameText::label(name, 20, engine::Color3B::BLACK, nameWidth)) {
            const Size s = sprite->getContentSize();
            label->setPosition(Point(s.width / 2, s.height * (winner ? 1.05f : 1.15f)));
            sprite->addChild(label);
        }
    };
    nameLabel(ownHero, "OurPlayNameStr", won);
    nameLabel(opponentHero, "OtherPlayNameStr", !won);

    int wins = defaults->getIntegerForKey(SingletonMatchState::kWinCountKey, 0);
    int losses = defaults->getIntegerForKey(SingletonMatchState::kLoseCountKey, 0);
    if (won) {
        wins += 1;
        defaults->setIntegerForKey(SingletonMatchState::kWinCountKey, wins);
    } else {
        losses += 1;
        defaults->setIntegerForKey(SingletonMatchState::kLoseCountKey, losses);
    }
    defaults->flush();
    GameCenterBridge::sendScoreToPlayer(wins, losses);

    engine::Sprite* winner = won ? ownHero : opponentHero;
    engine::Sprite* loser = won ? opponentHero : ownHero;
    const int winnerHero = won ? own : other;
    const int loserHero = won ? other : own;
    const std::string winFrames = engine::StringUtils::format("role%d_win", winnerHero + 1);
    if (auto* cheer = dynamic_cast<engine::FiniteTimeAction*>(
            state->createFrameAnimation(winFrames.c_str(), 12, 0, 0.06f))) {
        winner->runAction(engine::RepeatForever::create(
            engine::Sequence::create(cheer, engine::DelayTime::create(0.8f), nullptr)));
    }

    // The loser turns about its bottom left corner, placed so that it stays where it stood.
    loser->setAnchorPoint(Point(0, 0));
    loser->setPosition(loser->getPosition() + Point(-loser->getContentSize().width / 2, -1));
    engine::Vector<engine::SpriteFrame*> frames;
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    auto addFrames = [&](int from, int to) {
        const int step = from <= to ? 1 : -1;
        for (int i = from;; i += step) {
            const std::string name = engine::StringUtils::format("role%d_lose_%02d.png", loserHero + 1, i);
            if (engine::SpriteFrame* frame = cache->getSpriteFrameByName(name))
                frames.pushBack(frame);
            if (i == to)
                break;
        }
    };
    addFrames(0, 8);
    addFrames(8, 4);
    addFrames(4, 11);
    if (!frames.empty()) {
        engine::Animate* fall = engine::Animate::create(engine::Animation::createWithSpriteFrames(frames, 0.08f, 1));
        loser->runAction(
            engine::RepeatForever::create(engine::Sequence::create(fall, engine::DelayTime::create(0.8f), nullptr)));
    }

    if (engine::Label* mine = systemLabel(countsText(wins, losses), 28, engine::Color3B::BLACK)) {
        mine->setAnchorPoint(Point(0.5f, 0.5f));
        mine->setPosition(Point(ownAt.x, ownAt.y - 25));
        addChild(mine, 0);
    }
    // The opponent's counts as it told them when the match began, with this round added (it
    // may say nothing more: gone silent at its hit); those it tells after this result replace
    // them. Zero until anything arrives.
    int theirWins = std::max(state->opponentWins, 0);
    int theirLosses = std::max(state->opponentLosses, 0);
    if (state->opponentScoreBeforeRound && state->opponentWins >= 0 && state->opponentLosses >= 0) {
        // A peer's count at the largest int stays there rather than wrap.
        if (!won && theirWins < std::numeric_limits<int>::max())
            theirWins += 1;
        if (won && theirLosses < std::numeric_limits<int>::max())
            theirLosses += 1;
    }
    if (engine::Label* theirs = systemLabel(countsText(theirWins, theirLosses), 28, engine::Color3B::BLACK)) {
        theirs->setAnchorPoint(Point(0.5f, 0.5f));
        theirs->setPosition(Point(opponentAt.x, opponentAt.y - 25));
        addChild(theirs, 0, OPPONENT_COUNTS);
    }

    if (roundTime >= 18)
        showCaiPao();
}

void MatchOverLayer::createChatBox()
{
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    chatBox = engine::extension::EditBox::create(Size(0.86f * W, 80),
                                                 engine::extension::Scale9Sprite::create("msgBox.jpg"));
    if (!chatBox)
        return;
    chatBox->setPosition(Point(VisibleRect::center().x, VisibleRect::bottom().y + 0.15f * H));
    chatBox->setFontName("ArialRoundedMTBold");
    chatBox->setFontSize(30);
    chatBox->setFontColor(engine::Color3B::BLACK);
    chatBox->setPlaceHolder(localized("Send Message").c_str());
    // A grey hint, so the empty box does not read as a button.
    chatBox->setPlaceholderFontColor(engine::Color3B::GRAY);
    chatBox->setMaxLength(100);
    chatBox->setReturnType(engine::extension::EditBox::KeyboardReturnType::SEND);
    chatBox->setInputMode(engine::extension::EditBox::InputMode::SINGLE_LINE);
    chatBox->setDelegate(this);
    addChild(chatBox, 999);
}

void MatchOverLayer::showCaiPao()
{
    for (int i = 1; i <= 3; ++i) {
        runAction(engine::Sequence::create(engine::DelayTime::create(0.5f * i),
                                           engine::CallFunc::create([this] { fireOneBurst(); }), nullptr));
    }
}

void MatchOverLayer::fireOneBurst()
{
    ResultFireworks::burst(this, fireworksCount, 1, ResultFireworks::Heights{0.8f, 0.85f, 0.83f, 0.7f});
    fireworksCount += 1;
}

// ---- chat ----

void MatchOverLayer::editBoxEditingDidBegin(engine::extension::EditBox*)
{
    isEditing = true;
}

void MatchOverLayer::editBoxEditingDidEnd(engine::extension::EditBox*) {}

void MatchOverLayer::editBoxTextChanged(engine::extension::EditBox*, const std::string&) {}

void MatchOverLayer::editBoxReturn(engine::extension::EditBox* editBox)
{
    isEditing = false;
    const std::string text = editBox->getText();
    if (text.empty())
        return;
    if (peerLeft) {
        // Kept in the box: nothing went, and the player reads why.
        notice(localized(connectionLost ? "Chat Connection Lost" : "Chat Opponent Left"));
        return;
    }
    GameCenterBridge::sendMessageToPlayer(text.c_str());
    editBox->setText("");
}

void MatchOverLayer::bubble(const std::string& text, bool fromOpponent)
{
    // In the free strip under the chat box, clear of the title and the buttons, while the player
    // types too: this keyboard covers nothing and the screen does not move up for it, so an
    // offset by the keyboard's height would only leave a cut line of the title above the bubble.
    SingletonState::getInstance()->showMessagebyPlayer(text.c_str(), 0.0f, this, fromOpponent,
                                                       SingletonState::BubbleEdge::Bottom, bubbleStrip());
}

float MatchOverLayer::bubbleStrip() const
{
    // Up to the chat box (wherever it stands now) and the buttons, whichever is lower, with a
    // little air: a long chat is cut there rather than laid over them.
    const float bottom = VisibleRect::bottom().y;
    float top = VisibleRect::top().y;
    std::function<void(const engine::Node*)> lowest = [&](const engine::Node* n) {
        for (engine::Node* child : n->getChildren()) {
            if (!child->isVisible() || child->getTag() == SingletonState::kMessageBubbleTag)
                continue;
            if (child == chatBox || dynamic_cast<engine::MenuItem*>(child)) {
                const engine::Rect box = child->getBoundingBox();
                const Point low = n->convertToWorldSpace(Point(box.getMinX(), box.getMinY()));
                top = std::min(top, convertToNodeSpace(low).y);
                continue;
            }
            lowest(child);
        }
    };
    lowest(this);
    return std::max(0.0f, top - kBubbleGap - bottom);
}

void MatchOverLayer::notice(const std::string& text)
{
    // In the strip the chat comes in, as the chat does (see bubble): from the top it would lie
    // over the result's title.
    SingletonState::getInstance()->showMessagebyPlayer(text.c_str(), 0.0f, this, false,
                                                       SingletonState::BubbleEdge::Bottom, bubbleStrip());
}

void MatchOverLayer::lowerChatBox(bool animated)
{
    if (!chatBox)
        return;
    const Point place(VisibleRect::center().x, VisibleRect::bottom().y + 0.15f * visibleSize.height);
    chatBox->stopAllActions();
    if (animated)
        chatBox->runAction(engine::MoveTo::create(0.5f, place));
    else
        chatBox->setPosition(place);
}

void MatchOverLayer::onCloseRestRemind(engine::Ref*)
{
    if (chatBox)
        chatBox->setEnabled(true);
}

// ---- match events ----

void MatchOverLayer::MatchMessage(engine::Ref* payload)
{
    engine::__String* type = PlayField::payloadValue(payload, "MessageType");
    if (!type)
        return;
    SingletonState* state = SingletonState::getInstance();
    switch (type->intValue()) {
    case 2: { // own chat sent
        state->playEffect("message.mp3");
        if (!chatBox)
            return;
        engine::Label* done = systemLabel(localized("Success"), 30, engine::Color3B::RED);
        if (!done)
            return;
        // At the box's right end, clear of the placeholder that comes back at its left.
        const Size box = chatBox->getContentSize();
        done->setAnchorPoint(Point(1, 0.5f));
        done->setPosition(Point(box.width - kChatInset, box.height / 2));
        done->setOpacity(0);
        chatBox->addChild(done, 999, 4);
        done->runAction(engine::Sequence::create(
            engine::FadeIn::create(0.3f), engine::DelayTime::create(1.0f), engine::FadeOut::create(0.5f),
            engine::CallFuncN::create([](engine::Node* n) { n->removeFromParent(); }), nullptr));
        return;
    }
    case 4: { // chat received
        engine::__String* text = PlayField::payloadValue(payload, "PlayerMessage");
        if (!text)
            return;
        const std::string& s = text->getCString();
        // Shown only as the receiver would have passed it: bounded, whole UTF-8.
        if (s.empty() || s.size() > MatchRecords::kMaxChatBytes ||
            !MatchRecords::isValidUtf8(reinterpret_cast<const uint8_t*>(s.data()), s.size())) {
            engine::log("MatchOverLayer: dropped a chat text of %d bytes", static_cast<int>(s.size()));
            return;
        }
        bubble(s, true);
        return;
    }
    case 5:
        onPlayAgainRequest();
        return;
    case 6: // the peer withdrew
        if (LoadingOverlay* panel = getWaitPanel()) {
            if (panel->cancelItem)
                panel->cancelItem->setVisible(true);
        }
        return;
    case 7: // the own wait was cancelled
        lowerChatBox(true);
        return;
    case 8: // both ready (guest)
        if (LoadingOverlay* panel = getWaitPanel())
            showBothReady(panel);
        return;
    case 9: { // the opponent's counts
        if (state->opponentWins < 0 || state->opponentLosses < 0) {
            engine::log("MatchOverLayer: ignored negative counts of the opponent");
            return;
        }
        if (auto* label = dynamic_cast<engine::Label*>(getChildByTag(OPPONENT_COUNTS)))
            label->setString(countsText(state->opponentWins, state->opponentLosses));
        return;
    }
    case 10:
    case 11: {
        const bool lost = type->intValue() == 11;
        // Told once: the match says so once, but this screen may have said it already.
        const bool told = peerLeft;
        // A request the peer made before it left goes with it; so does a wait for its answer,
        // and the chat box it raised goes back over nothing.
        peerLeft = true;
        connectionLost = connectionLost || lost;
        state->peerWantsAgain = false;
        removeChildByTag(WAIT_PANEL, true);
        // At once: the notice below is laid out under the box where it stands now.
        lowerChatBox(false);
        // A screen that has no result for a lost connection says so in its title already; a
        // decided round keeps its result, and hears only that the connection went.
        if (!told && !(noResult && lost))
            notice(localized(lost ? "Connection Lost After Result" : "disconnected"));
        return;
    }
    default:
        return;
    }
}

void MatchOverLayer::showBothReady(LoadingOverlay* panel)
{
    if (panel->cancelItem)
        panel->cancelItem->setVisible(false);
    SingletonState::getInstance()->playEffect("Launch.mp3");
    // The host begins the round kStartDelay after all are ready; the guest follows at once.
    panel->showPlayerReady(opponentName(), kStartDelay);
}

void MatchOverLayer::onPlayAgainRequest()
{
    SingletonState* state = SingletonState::getInstance();
    if (!state->selfWantsAgain)
        bubble(localized("Play Again"));
    if (!(state->isPlayer1 && state->selfWantsAgain && state->peerWantsAgain))
        return;
    // A request repeated while the start is on its way (the peer withdrew and asked again)
    // must not begin a second round.
    if (startPending || roundStarted) {
        engine::log("MatchOverLayer: a round is already starting");
        return;
    }
    startPending = true;
    GameCenterBridge::sendAgainAllReady();
    if (LoadingOverlay* panel = getWaitPanel())
        showBothReady(panel);
    runAction(engine::Sequence::create(engine::DelayTime::create(kStartDelay),
                                       engine::CallFunc::create([this] { startStep(); }), nullptr));
}

void MatchOverLayer::startStep()
{
    startPending = false;
    SingletonState* state = SingletonState::getInstance();
    // Either player may have withdrawn or left since all-ready.
    if (!state->selfWantsAgain || !state->peerWantsAgain || peerLeft) {
        engine::log("MatchOverLayer: a player withdrew; no new round");
        return;
    }
    GameCenterBridge::sendGameBegin();
    startRound();
}

void MatchOverLayer::onMatchReady(engine::Ref*)
{
    startRound();
}

void MatchOverLayer::startRound()
{
    const int mode = SingletonState::getInstance()->mode;
    if (roundStarted || (mode != 0 && mode != 100))
        return;
    roundStarted = true;
    // The counts the opponent told after this result are those before the next round.
    SingletonState::getInstance()->opponentScoreBeforeRound = true;
    Screens::show(Screens::play(mode == 100 ? 2 : 1));
}

// ---- buttons ----

void MatchOverLayer::menuCallback(engine::Ref* sender)
{
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    switch (node->getTag()) {
    case RETRY:
        askToPlayAgain();
        break;
    case BACK:
        leave();
        break;
    case SHARE:
        SingletonState::getInstance()->playEffect("click.mp3");
        share();
        break;
    default:
        break;
    }
}

void MatchOverLayer::askToPlayAgain()
{
    SingletonState* state = SingletonState::getInstance();
    state->playEffect("click.mp3");
    if (peerLeft) {
        notice(localized(connectionLost ? "Retry Connection Lost" : "Retry Opponent Left"));
        return;
    }
    state->selfWantsAgain = true;
    if (LoadingOverlay* panel = LoadingOverlay::create()) {
        panel->showFindingPlayers(nullptr);
        addChild(panel, 10, WAIT_PANEL);
        panel->showWaitingFor(opponentName());
        panel->isWaitingAgain = true;
    }
    if (chatBox) {
        const Point center = VisibleRect::center();
        chatBox->runAction(engine::MoveTo::create(
            0.5f, Point(center.x, center.y - 90 - chatBox->getContentSize().height / 2)));
    }
    GameCenterBridge::sendAgain();
    engine::__Dictionary* payload = engine::__Dictionary::create();
    payload->setObject(engine::__String::createWithFormat("%d", 5), "MessageType");
    engine::__NotificationCenter::getInstance()->postNotification(kMatchMessage, payload);
}

void MatchOverLayer::leave()
{
    SingletonState* state = SingletonState::getInstance();
    state->playEffect("click.mp3");
    if (state->backPressCount > 1) {
        state->backPressCount = 0;
        state->showAd(2, true);
    }
    state->backPressCount += 1;
    // The lobby starts with nobody found, as it does from the title.
    engine::UserDefault::getInstance()->setStringForKey("OtherPlayNameStr", "???");
    state->opponentHero = 1;
    Screens::show(Screens::onlineChooseHero());
    if (observesMessages) {
        engine::__NotificationCenter::getInstance()->removeObserver(this, kMatchMessage);
        observesMessages = false;
    }
    GameCenterBridge::cancelMatchRequest();
    GameCenterBridge::matchEnded();
}

void MatchOverLayer::share()
{
    const std::string text = engine::StringUtils::format(localized("ShareText-GameOver").c_str(), roundTime,
                                                         modeLabel.c_str());
    ResultShare::share(this, isShareImageReady, ResultShare::Timing{0.6f, 0.8f}, text,
                       [this] { isShareImageReady = true; });
}
