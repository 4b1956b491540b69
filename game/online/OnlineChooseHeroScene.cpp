/*
 * Runs the online lobby layer: it builds the hero rows and the versus panel, lets a touch pick the
 * own hero, and starts a search by START, an invitation through the invite picker, or an accepted
 * invitation on entry. Matchmaking reports arrive as notifications: MatchMessage turns them into
 * texts on the wait layer, which must be shown for any of them to appear, onOpponentKnown redraws
 * the panel, and onMatchReady hands over to the mode's play scene. The leaving flag, once
 * onMatchReady sets it, keeps onExit from cancelling the match and stops a second ready or a late
 * timeout from acting.
 */
#include "game/online/OnlineChooseHeroScene.h"

#include <string>

#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerKeyboard.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/text/Label.h"
#include "engine/2d/LayerColor.h"
#include "engine/2d/Menu.h"
#include "engine/2d/MenuItem.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/events/Touch.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/RefDictionary.h"
#include "engine/base/RefString.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/base/FileUtils.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/online/InvitePicker.h"
#include "game/play/GameRules.h"
#include "game/play/GameScene.h"
#include "game/screens/FramedButtons.h"
#include "game/screens/HeroRows.h"
#include "game/popups/LoadingOverlay.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/PlayerNames.h"
#include "game/popups/NameText.h"
#include "game/popups/PopupParts.h"
#include "game/screens/SceneWith.h"
#include "game/screens/Screens.h"
#include "game/state/SingletonState.h"
#include "game/play/SurviveModeScene.h"
#include "game/screens/TitleMenu.h"
#include "game/state/VisibleRect.h"
#include "services/GameCenterBridge.h"
#include "services/net/GCHelper.h"
#include "services/net/PastOpponents.h"

using engine::Point;
using engine::Size;

namespace {

// The four notification names the constructor subscribes to and the destructor unsubscribes from;
// each must equal the name its sender posts, or its handler never runs.
const char* const kRewardNotification = "GETHERO_CALLBACK_NOTIFICATION";
const char* const kMatchReadyNotification = "MATCH_READY__NOTIFICATION";
const char* const kOpponentKnownNotification = "GET_GAMECENTER_NAME_NOTIFICATION";
const char* const kMatchMessageNotification = "MATCH_GAME_MESSAGE";
// The wait for the round once the opponent is announced: its count, then this many seconds more,
// after which the peer is taken as gone.
constexpr float kSecondsPastCountdown = 5.0f;
// Tags the start-wait bound run on the wait layer, so a repeated players-found message replaces it
// and an ended or lost match stops it.
constexpr int kStartWaitActionTag = 303;
// The versus panel's heroes stand this far either side of the centre, as a fraction of the
// visible height; the name over each keeps this clear of the other's.
constexpr float kVersusHeroOffset = 0.08f;
constexpr float kVersusNameGap = 16.0f;

// A round of this match is already starting: a new search now would drop it under the peer.
bool roundStarting()
{
    // With no helper there is no match, so the answer is false.
    GCHelper* helper = GCHelper::sharedInstance();
    return helper && helper->isStartPending();
}

} // namespace

engine::Scene* OnlineChooseHeroScene::createScene()
{
    return sceneWith<OnlineChooseHeroScene>();
}

// A null scene is walked as an empty list and returned as it is; only children that are this lobby
// get the flag, which onEnter reads once.
engine::Scene* OnlineChooseHeroScene::createSceneForInvitation()
{
    engine::Scene* scene = createScene();
    for (engine::Node* child : scene ? scene->getChildren() : engine::Vector<engine::Node*>()) {
        if (auto* lobby = dynamic_cast<OnlineChooseHeroScene*>(child))
            lobby->acceptsInvitation = true;
    }
    return scene;
}

OnlineChooseHeroScene* OnlineChooseHeroScene::create()
{
    auto* layer = new OnlineChooseHeroScene();
    return engine::autoreleaseIfInitialised(layer, layer->init());
}

// Subscriptions are made at construction, before init, so they last as long as the object does and
// are removed in the destructor under the same four names.
OnlineChooseHeroScene::OnlineChooseHeroScene()
{
    engine::__NotificationCenter* center = engine::__NotificationCenter::getInstance();
    center->addObserver(this, callfuncO_selector(OnlineChooseHeroScene::checkHeroUnlock), kRewardNotification,
                        nullptr);
    center->addObserver(this, callfuncO_selector(OnlineChooseHeroScene::onMatchReady), kMatchReadyNotification,
                        nullptr);
    center->addObserver(this, callfuncO_selector(OnlineChooseHeroScene::onOpponentKnown), kOpponentKnownNotification,
                        nullptr);
    center->addObserver(this, callfuncO_selector(OnlineChooseHeroScene::MatchMessage), kMatchMessageNotification,
                        nullptr);
}

OnlineChooseHeroScene::~OnlineChooseHeroScene()
{
    engine::__NotificationCenter* center = engine::__NotificationCenter::getInstance();
    for (const char* name :
         {kRewardNotification, kMatchReadyNotification, kOpponentKnownNotification, kMatchMessageNotification})
        center->removeObserver(this, name);
}

bool OnlineChooseHeroScene::init()
{
    if (!engine::Layer::init())
        return false;
    // The white background goes at z −2, under the stage and the buttons added after it.
    addChild(engine::LayerColor::create(engine::Color4B(255, 255, 255, 255)), -2);
    auto* touches = engine::EventListenerTouchAllAtOnce::create();
    touches->onTouchesBegan = [this](const std::vector<engine::Touch*>& t, engine::Event* e) { onTouchesBegan(t, e); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches, this);

    // buildStage sets visibleSize, rowY and rowCount, which the touch handler reads; showVersus
    // then draws the panel from the stored own hero and the opponent's hero.
    buildStage();
    showVersus();

    SingletonState* state = SingletonState::getInstance();
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    const Size visible = VisibleRect::getVisibleRect().size;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    // Mode 0 takes the C-ONLINE title and mode 100 the S-ONLINE one; any other mode gets a label
    // built from an empty string.
    const char* modeKey = state->mode == 0 ? "C-ONLINE" : state->mode == 100 ? "S-ONLINE" : nullptr;
    if (engine::Label* label = PopupParts::label(modeKey ? strings->getString(modeKey) : std::string(), 40,
                                                 engine::Color3B::BLACK)) {
        label->setPosition(Point(center.x, top.y - 0.16f * visible.height));
        addChild(label);
    }

    // Fraction of the visible width between the centre and BACK or START: on a 720-wide screen
    // that is 216 points in Chinese and 230.4 otherwise.
    const float t = SingletonState::isChinese() ? 0.3f : 0.32f;
    const float y = top.y - 0.91f * visible.height;
    FramedButtons::add(this,
                       {
                           {"BACK", 45, 45, BACK, Point(center.x - t * visible.width, y), Size(180, 90)},
                           {"START", 45, 45, START, Point(center.x + t * visible.width, y), Size(180, 90)},
                           {"INVITE", 45, 45, INVITE, Point(center.x, y), Size(180, 90)},
                       },
                       false, [this](engine::Ref* sender) { menuCallback(sender); }, 2);

    auto* keys = engine::EventListenerKeyboard::create();
    // Only the back key acts; onBackKey closes the wait layer or the picker before it leaves the
    // lobby.
    keys->onKeyReleased = [this](engine::EventKeyboard::KeyCode key, engine::Event*) {
        if (key == engine::EventKeyboard::KeyCode::KEY_BACK)
            onBackKey();
    };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
    return true;
}

void OnlineChooseHeroScene::buildStage()
{
    visibleSize = VisibleRect::getVisibleRect().size;
    const float W = visibleSize.width;
    const float H = visibleSize.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point bottom = VisibleRect::bottom();

    separator = engine::extension::Scale9Sprite::createWithSpriteFrameName("xian.png");
    if (separator) {
        separator->setPreferredSize(Size(0.9f * W, separator->getContentSize().height));
        separator->setPosition(Point(center.x, bottom.y + 0.88f * H));
        addChild(separator);
    }
    if (engine::Label* vs = PopupParts::label("VS", 50, engine::Color3B::BLACK)) {
        vs->setPosition(Point(center.x, top.y - 0.1f * H));
        addChild(vs);
    }

    // With four rows the gap is 0.7H / 4 = 0.175H; on a 1280-high screen the rows start 230.4
    // above the bottom and stand 224 apart. Row k holds pair rowCount − k, so the bottom row shows
    // pair 4 and the top row pair 1.
    rowCount = 4;
    const float gap = 0.7f * H / rowCount;
    for (int k = 0; k < rowCount; ++k) {
        const float y = bottom.y + 0.18f * H + k * gap;
        HeroRows::addBar(this, y);
        HeroRows::addPair(this, rowCount - k, y);
        rowY[k] = y;
    }
    // A stored index outside 0..7 chooses no row hero; the panel and the round clamp it.
    ChooseHero(engine::UserDefault::getInstance()->getIntegerForKey("KUserLikeHero", 0) + 1);
    // rowY[4] is the top edge, so the topmost touch band runs from the last row up to the top of
    // the screen.
    rowY[rowCount] = top.y;
}

void OnlineChooseHeroScene::showVersus(engine::Ref*)
{
    // The old panel heroes are removed by tag first, so each call redraws the panel rather than
    // stacking a second pair.
    removeChildByTag(kOwnHeroTag, true);
    removeChildByTag(kOpponentHeroTag, true);
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    const float H = VisibleRect::getVisibleRect().size.height;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    struct Side
    {
        int heroIndex;
        const char* nameKey;
        int tag;
        float dx;
        bool flipped;
    };
    // The stored and the received index may be anything: shown as the round will use them.
    const Side sides[] = {
        {GameRules::clampHero(defaults->getIntegerForKey("KUserLikeHero", 0)), "OurPlayNameStr", kOwnHeroTag,
         -kVersusHeroOffset * H, false},
        {GameRules::clampHero(SingletonState::getInstance()->opponentHero), "OtherPlayNameStr", kOpponentHeroTag,
         kVersusHeroOffset * H, true},
    };
    // The own hero stands left as drawn, the opponent right and flipped to face it; a side for
    // which runningHero returns nothing is left out.
    for (const Side& side : sides) {
        engine::Sprite* hero = HeroRows::runningHero(side.heroIndex + 1);
        if (!hero)
            continue;
        hero->setFlippedX(side.flipped);
        // Found but not yet told its hero: a silhouette rather than a hero it may not be.
        if (side.tag == kOpponentHeroTag && opponentFound && !opponentKnown)
            hero->setColor(engine::Color3B::BLACK);
        hero->setPosition(Point(center.x + side.dx, top.y - 0.095f * H));
        addChild(hero, 0, side.tag);
        const Size size = hero->getContentSize();
        std::string shownName = defaults->getStringForKey(side.nameKey, std::string());
        // Not signed in, the player has no name yet: the own hero still says whose it is.
        if (PlayerNames::isBlank(shownName) && side.tag == kOwnHeroTag)
            shownName = LocalizedStrings::getInstance()->getString("Own Hero Name");
        // The name sits as the hero's child just above the sprite, at 1.15 of its height, so it is
        // removed along with the hero on the next redraw.
        if (engine::Label* name = NameText::label(shownName, 20, engine::Color3B::BLACK, 2 * kVersusHeroOffset * H - kVersusNameGap)) {
            name->setPosition(Point(size.width * 0.5f, size.height * 1.15f));
            hero->addChild(name);
        }
    }
}

void OnlineChooseHeroScene::ChooseHero(int number)
{
    HeroRows::choose(this, number, rowY, rowCount, 1.0f);
}

void OnlineChooseHeroScene::onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event*)
{
    SingletonState* state = SingletonState::getInstance();
    const Point left = VisibleRect::left();
    const Point center = VisibleRect::center();
    for (engine::Touch* touch : touches) {
        const Point at = touch->getLocation();
        for (int k = 0; k < rowCount; ++k) {
            // Band k runs from rowY[k] up to rowY[k + 1]; the last band uses the top edge kept in
            // rowY[4].
            const engine::Rect band(left.x, rowY[k], visibleSize.width, rowY[k + 1] - rowY[k]);
            if (!band.containsPoint(at))
                continue;
            const int rowLeft = rowCount - k;
            // The left half picks heroes 1..4 and the right half 5..8: a touch on the right of
            // band k = 0 gives rowLeft 4 and hero 8, one on the left of band k = 3 gives hero 1.
            const int number = rowLeft + (at.x > center.x ? 4 : 0);
            // The sound is the row's and plays whether or not the hero is available.
            state->playEffect(engine::StringUtils::format("%d.mp3", rowLeft).c_str());
            if (HeroRows::isAvailable(number)) {
                // Stored zero-based, as buildStage and showVersus read it; the panel is redrawn so
                // the own side shows the new hero at once.
                engine::UserDefault::getInstance()->setIntegerForKey("KUserLikeHero", number - 1);
                ChooseHero(number);
                showVersus();
            } else {
                Screens::showUnlockPopup(number);
            }
        }
    }
}

void OnlineChooseHeroScene::menuCallback(engine::Ref* sender)
{
    // Only the tag is read, so a sender that is not a node is ignored.
    auto* node = dynamic_cast<engine::Node*>(sender);
    if (!node)
        return;
    SingletonState* state = SingletonState::getInstance();
    switch (node->getTag()) {
    case BACK:
        // BACK leaves with leaving still false, so onExit cancels any search left running.
        Screens::show(TitleMenu::createScene());
        state->playEffect("click.mp3");
        return;
    case START: {
        state->playEffect("click.mp3");
        // A wait layer already shown means a search or an invitation is in progress, and a second
        // request would compete with it.
        if (roundStarting() || getChildByTag(kWaitLayerTag)) {
            engine::log("OnlineChooseHeroScene: a match is already under way; no new search");
            return;
        }
        GameCenterBridge::quicklyFindMatch(2, 2);
        invitedName.clear(); // this wait invites nobody
        // With inviting cleared, any failure reads as the search's and not as an invitee's answer.
        inviting = false;
        showWaitLayer();
        return;
    }
    case INVITE:
        state->playEffect("click.mp3");
        if (roundStarting() || getChildByTag(kWaitLayerTag)) {
            engine::log("OnlineChooseHeroScene: a match is already under way; no new search");
            return;
        }
        openInvitePicker();
        return;
    default:
        return;
    }
}

void OnlineChooseHeroScene::openInvitePicker()
{
    // Only one picker at a time, found by its tag.
    if (getChildByTag(kInvitePickerTag))
        return;
    GCHelper* helper = GCHelper::sharedInstance();
    if (!helper || !helper->isGameCenterAvailable()) {
        // Nobody to ask who is online: say so under the wait layer, as START does.
        showWaitLayer();
        if (auto* wait = dynamic_cast<LoadingOverlay*>(getChildByTag(kWaitLayerTag)))
            wait->showFailure(LocalizedStrings::getInstance()->getString("Online Unavailable"));
        return;
    }
    GameNetwork& network = helper->network();
    const std::string directory = engine::FileUtils::getInstance()->getWritablePath();
    // Past opponents are read from the writable directory, and the local alias goes along so the
    // picker does not offer the player to themself; the choice comes back through invite, and z 20
    // keeps the picker above the wait layer at z 10.
    InvitePicker* picker = InvitePicker::create(network, PastOpponents::load(directory), network.localPlayerAlias(),
                                                [this](const NetPlayer& player) { invite(player); });
    if (picker)
        addChild(picker, 20, kInvitePickerTag);
}

void OnlineChooseHeroScene::invite(const NetPlayer& player)
{
    GCHelper* helper = GCHelper::sharedInstance();
    // One invitation at a time: while one waits (or a round starts) nothing more is sent.
    if (!helper || roundStarting() || getChildByTag(kWaitLayerTag))
        return;
    // The name and the inviting flag are set before the wait exists, so later failure texts can
    // name the invitee; the status line is then replaced with the Inviting text.
    helper->invitePlayer(player.playerId);
    invitedName = player.alias;
    inviting = true;
    showWaitLayer();
    auto* wait = dynamic_cast<LoadingOverlay*>(getChildByTag(kWaitLayerTag));
    if (wait && wait->statusLabel)
        wait->statusLabel->setString(withInvitedName("Inviting", *wait));
}

std::string OnlineChooseHeroScene::withInvitedName(const char* key, const LoadingOverlay& wait) const
{
    return wait.statusWithName(key, invitedName);
}

void OnlineChooseHeroScene::showWaitLayer()
{
    // A second call leaves the wait already shown as it is.
    if (getChildByTag(kWaitLayerTag))
        return;
    LoadingOverlay* wait = LoadingOverlay::create();
    if (!wait)
        return;
    // The wait opens on the finding-players text, which MatchMessage and startTimedOut later
    // replace; with no helper at all, no failure is shown here.
    wait->showFindingPlayers(nullptr);
    addChild(wait, 10, kWaitLayerTag);
    // Without a game network no answer will ever come: say so rather than wait for ever.
    if (GCHelper* helper = GCHelper::sharedInstance(); helper && !helper->isGameCenterAvailable())
        wait->showFailure(LocalizedStrings::getInstance()->getString("Online Unavailable"));
}

void OnlineChooseHeroScene::onEnter()
{
    engine::Layer::onEnter();
    if (!acceptsInvitation)
        return;
    // Cleared before anything else, so a later onEnter on the same lobby takes no second
    // invitation.
    acceptsInvitation = false;
    // Taken here, after the scene before has gone (and cancelled what it had under way).
    GCHelper* helper = GCHelper::sharedInstance();
    // With no offer left to take, the lobby stays as it is, with no wait.
    if (!helper || !helper->hasInvitationOffer())
        return;
    helper->acceptInvitation();
    // An accepted invitation names nobody invited from here, so failures use the search's texts.
    invitedName.clear();
    inviting = false;
    showWaitLayer();
}

void OnlineChooseHeroScene::onExit()
{
    engine::Layer::onExit();
    // Set only by onMatchReady: going to the round must keep the match.
    if (leaving)
        return;
    // A search, or a match still electing its host, has no lobby to start its round any more;
    // left running it would pair the player later with nobody on this side.
    GameCenterBridge::cancelMatchRequest();
    // A match in any phase other than Lobby is left running.
    GCHelper* helper = GCHelper::sharedInstance();
    if (helper && helper->match() && helper->phase() == MatchPhase::Lobby)
        GameCenterBridge::matchEnded();
}

void OnlineChooseHeroScene::onBackKey()
{
    // Leaving with a search under way would leave it running with no lobby to start the round,
    // and the peer waiting: the back key closes the wait first, as its cancel does.
    if (auto* wait = dynamic_cast<LoadingOverlay*>(getChildByTag(kWaitLayerTag))) {
        // Closed through the wait's own cancel, so the back key does whatever that cancel does for
        // the search.
        wait->cancelCallback(nullptr);
        return;
    }
    // The invite list is closed first, as its BACK does.
    if (engine::Node* picker = getChildByTag(kInvitePickerTag)) {
        picker->removeFromParent();
        return;
    }
    Screens::show(TitleMenu::createScene());
}

void OnlineChooseHeroScene::MatchMessage(engine::Ref* payload)
{
    // Every report is dropped while no wait layer is shown, as is a payload that is not a
    // dictionary holding a string MessageType.
    auto* wait = dynamic_cast<LoadingOverlay*>(getChildByTag(kWaitLayerTag));
    auto* values = dynamic_cast<engine::__Dictionary*>(payload);
    if (!wait || !values)
        return;
    auto* kind = dynamic_cast<engine::__String*>(values->objectForKey("MessageType"));
    if (!kind)
        return;
    LocalizedStrings* strings = LocalizedStrings::getInstance();
    switch (kind->intValue()) {
    case kMatchFailed: {
        // The invited player's answer names it; any other failure is the search's.
        auto* reason = dynamic_cast<engine::__String*>(values->objectForKey("Reason"));
        const std::string why = reason ? reason->getCString() : "";
        // Only the five known reasons map to answer texts; an empty or other reason, or any
        // failure while not inviting, falls to the not-found text.
        const char* answerKey = why == kInviteDeclinedReason   ? "Invite Declined"
                                : why == kInvitePlayingReason  ? "Invite Playing"
                                : why == kInviteNoAnswerReason ? "Invite No Answer"
                                : why == kInviteBusyReason     ? "Invite Busy"
                                : why == kInviteTooOftenReason ? "Invite Too Often"
                                                               : nullptr;
        // A blank alias is named as every blank alias is (the name text's word for it).
        if (answerKey && inviting)
            wait->showFailure(withInvitedName(answerKey, *wait));
        else
            wait->showFailure(strings->getString("Not found players"));
        return;
    }
    case kMatchNotSignedIn: {
        // The network's own reason, when it has one the player can act on.
        auto* reason = dynamic_cast<engine::__String*>(values->objectForKey("Reason"));
        const std::string why = reason ? reason->getCString() : "";
        // "full" and the three key reasons get their own texts; any other non-empty reason is
        // shown as received, and an empty one asks the player to sign in.
        if (why == "full")
            wait->showFailure(strings->getString("Broker Full"));
        else if (why == kPlayerKeyUnusable)
            wait->showFailure(strings->getString("Online Key Unusable"));
        else if (why == kPlayerKeyNotSaved)
            wait->showFailure(strings->getString("Online Key Not Saved"));
        else if (why == kPlayerKeyFolderNotWritable)
            wait->showFailure(strings->getString("Online Key Folder Not Writable"));
        else
            wait->showFailure(why.empty() ? strings->getString("Please Login Gamecenter") : why);
        return;
    }
    case kMatchPlayersFound: {
        // Set before the redraw, so the opponent shows as a silhouette until onOpponentKnown.
        opponentFound = true;
        showVersus();
        GCHelper* helper = GCHelper::sharedInstance();
        // With no helper the count is taken as zero seconds.
        const double secondsToStart = helper ? helper->secondsToFirstRound() : 0.0;
        wait->showPlayerReady(engine::UserDefault::getInstance()->getStringForKey("OtherPlayNameStr", std::string()),
                              secondsToStart);
        SingletonState::getInstance()->playEffect("Launch.mp3");
        // A peer that never starts the round would leave the count at 1 for ever. Run on the
        // wait layer, so a wait cancelled meanwhile takes its bound with it.
        wait->stopActionByTag(kStartWaitActionTag);
        // The bound is the announced count plus five seconds: a count announced as 3 s ends the
        // wait after 8 s. Stopping the old bound first makes a repeated message restart it rather
        // than run two.
        engine::Action* bound = engine::Sequence::create(
            engine::DelayTime::create(static_cast<float>(LoadingOverlay::announcedSeconds(secondsToStart)) +
                                      kSecondsPastCountdown),
            engine::CallFunc::create([this] { startTimedOut(); }), nullptr);
        bound->setTag(kStartWaitActionTag);
        wait->runAction(bound);
        return;
    }
    case kMatchEnded:
        // Both end states stop the bound, so startTimedOut cannot overwrite these texts later.
        wait->stopActionByTag(kStartWaitActionTag);
        wait->showFailure(strings->getString("Lobby Opponent Left"));
        return;
    case kMatchConnectionLost:
        wait->stopActionByTag(kStartWaitActionTag);
        wait->showFailure(strings->getString("Lobby Connection Lost"));
        return;
    default:
        return;
    }
}

void OnlineChooseHeroScene::startTimedOut()
{
    auto* wait = dynamic_cast<LoadingOverlay*>(getChildByTag(kWaitLayerTag));
    // Also reached after the play scene was asked for or the wait was closed, when nothing should
    // be said.
    if (leaving || !wait)
        return;
    engine::log("OnlineChooseHeroScene: the round did not start %.0f s after the count; the match is ended",
                kSecondsPastCountdown);
    // Ended first: its own message would otherwise replace the one said here.
    GameCenterBridge::matchEnded();
    // Looked up again, because ending the match may already have changed or removed the wait
    // layer.
    if (auto* still = dynamic_cast<LoadingOverlay*>(getChildByTag(kWaitLayerTag)))
        still->showFailure(LocalizedStrings::getInstance()->getString("Lobby No Answer"));
}

void OnlineChooseHeroScene::onOpponentKnown(engine::Ref*)
{
    // Set before the redraw, so the silhouette gives way to the hero drawn in its own colours.
    opponentKnown = true;
    showVersus();
}

void OnlineChooseHeroScene::onMatchReady(engine::Ref*)
{
    SingletonState* state = SingletonState::getInstance();
    // Only the two online modes, 0 and 100, start a round here.
    if (leaving || (state->mode != 0 && state->mode != 100))
        return;
    // A ready with no round starting at the match (none sent or received) starts nothing.
    GCHelper* helper = GCHelper::sharedInstance();
    // With no helper this check is skipped and the round starts.
    if (helper && !helper->isStartPending()) {
        engine::log("OnlineChooseHeroScene: a match ready with no round starting; ignored");
        return;
    }
    // An out-of-range difficulty is clamped and written back, so the play scene reads the clamped
    // value.
    const int difficulty = GameRules::clampDifficulty(state->difficulty);
    if (difficulty != state->difficulty) {
        engine::log("OnlineChooseHeroScene: difficulty %d out of range; playing %d", state->difficulty, difficulty);
        state->difficulty = difficulty;
    }
    // Set before the scene change, so onExit keeps the match and a second ready returns at once.
    leaving = true;
    Screens::show(state->mode == 0 ? GameScene::createScene() : SurviveModeScene::createScene());
}

void OnlineChooseHeroScene::checkHeroUnlock(engine::Ref*)
{
    // The factory passed along makes a fresh lobby scene for the rebuild.
    HeroRows::reloadForReward(this, [] { return OnlineChooseHeroScene::createScene(); });
}
