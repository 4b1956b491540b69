#include "app/AppDelegate.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/GameNetworkSetup.h"
#include "engine/2d/Scene.h"
#include "engine/2d/events/EventDispatcher.h"
#include "engine/2d/events/EventListenerTouch.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/audio/AudioPlayer.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/FileUtils.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/Scheduler.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/renderer/Texture2D.h"
#include "game/achievements/AchievementBoard.h"
#include "game/play/GameRandom.h"
#include "game/popups/RewardOnReturn.h"
#include "game/screens/Screens.h"
#include "game/state/DesignScreen.h"
#include "game/state/SingletonState.h"
#include "services/AdMgr.h"
#include "services/GameCenterBridge.h"

namespace {

// The one application object; constructing it registers it as the shared instance.
AppDelegate s_sharedApplication;

// Found along the search paths, under "sounds".
const std::vector<std::string> kEffects = {
    "1.mp3",         "2.mp3",         "3.mp3",          "4.mp3",          "5.mp3",
    "6.mp3",         "click.mp3",     "congrats.mp3",   "crash.mp3",      "fireworks_01.mp3",
    "fireworks_02.mp3", "fireworks_03.mp3", "getMessage.mp3", "Launch.mp3", "message.mp3",
};

// The player's first touch while sound is on starts the sound device and the effects off the
// main thread: the touch's own sound comes at its end, or later. It claims nothing, and goes
// once it has started them.
void startSoundOnFirstTouch(engine::EventDispatcher* dispatcher)
{
    auto* listener = engine::EventListenerTouchOneByOne::create();
    listener->onTouchBegan = [dispatcher, listener](engine::Touch*, engine::Event*) {
        if (SingletonState::getInstance()->isSoundOn) {
            audio::SimpleAudioEngine::getInstance()->startAsynchronously();
            dispatcher->removeEventListener(listener);
        }
        return false;
    };
    dispatcher->addEventListenerWithFixedPriority(listener, -1);
}

} // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() = default;

bool AppDelegate::applicationDidFinishLaunching()
{
    engine::Director* director = engine::Director::getInstance();
    engine::GLView* glview = director->getOpenGLView();
    if (!glview) {
        glview = engine::GLView::create("My Game");
        if (!glview)
            return false;
        director->setOpenGLView(glview);
    }

    DesignScreen::apply(director);

    engine::FileUtils::getInstance()->setSearchPaths({"sounds", "cfgs", "AdRes"});

    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60);

    engine::Texture2D::PVRImagesHavePremultipliedAlpha(true);

    // Every launch gets its own block streams and random choices; tests seed their own.
    const auto ticks = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    GameRandom::seed(static_cast<uint32_t>(ticks ^ (ticks >> 32)));

    engine::UserDefault* settings = engine::UserDefault::getInstance();
    // Changed settings reach the disk shortly after, from the frame loop.
    settings->setFlushScheduler(director->getScheduler());
    // Music reports "finished" from the frame loop (its stream is refilled off it).
    audio::AudioPlayer::attachToScheduler(director->getScheduler());
    settings->setIntegerForKey("STARTAPP_COUNT", settings->getIntegerForKey("STARTAPP_COUNT", 0) + 1);

    // The sound device and the effects wait until sound is first wanted: the title plays none,
    // and the device alone holds some 8 MB. Whatever plays a sound first loads them all.
    audio::SimpleAudioEngine::getInstance()->setEffectsToPreload(kEffects);
    startSoundOnFirstTouch(director->getEventDispatcher());

    // The game network ("LINEHEROES_GAME_NETWORK"; the match broker by default), then sign-in once,
    // on the frame after the first: the title is not kept waiting behind the connection, nor
    // behind the broker the game may start for it (which shares the machine's cores).
    const char* network = std::getenv("LINEHEROES_GAME_NETWORK");
    GameNetworkSetup::start(GameNetworkSetup::makeNetwork(network ? network : ""));
    engine::Scheduler* scheduler = director->getScheduler();
    scheduler->performFunctionInMainThread(
        [scheduler] { scheduler->performFunctionInMainThread([] { GameCenterBridge::loginGameCenter(); }); });

    AchievementBoard::openOnAnnouncements();
    director->runWithScene(Screens::title());
    // The cross-promotion's list is read and its app chosen a tenth of a second in, the moment
    // its popup used to retry at (no scene runs before the first frame): the popup shows on the
    // same frame, and the title's first frame does not wait for the choice.
    director->getActionManager()->addAction(
        engine::Sequence::create(engine::DelayTime::create(0.1f),
                                 engine::CallFunc::create([] { AdMgr::getInstance()->chooseApp(); })),
        engine::Node::create(), false);
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    engine::Director::getInstance()->stopAnimation();
}

void AppDelegate::applicationWillEnterForeground()
{
    engine::Director::getInstance()->startAnimation();
    // Back from the rate or follow page the player was sent to: the hero pair is theirs. The
    // kind stays pending, so each later return grants it again (harmless: the same flag).
    RewardOnReturn::grantPending();
}
