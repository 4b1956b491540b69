#include "app/AppController.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <SDL2/SDL.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "app/BundleCheck.h"
#include "app/FrameWorkReport.h"
#include "app/HomeCheck.h"
#include "app/HomeLock.h"
#include "app/InputScriptRunner.h"
#include "app/LanguageOption.h"
#include "app/MatchTrace.h"
#include "services/net/GCHelper.h"
#include "app/Version.h"
#include "engine/audio/AudioPlayer.h"
#include "engine/audio/platform/SimpleAudioEngine.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/director/Console.h"
#include "engine/director/Director.h"
#include "engine/base/Log.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/StringUtils.h"
#include "engine/platform/Alert.h"
#include "engine/base/SystemMemory.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/Application.h"
#include "engine/platform/DirectorCaller.h"
#include "engine/platform/ES2Renderer.h"
#include "engine/platform/FileUtilsLinux.h"
#include "engine/platform/GLView.h"
#include "engine/platform/Locale.h"
#include "engine/platform/MainScreen.h"
#include "engine/platform/PlatformView.h"
#include "engine/platform/RunLoop.h"
#include "engine/platform/SDLEventPump.h"
#include "engine/renderer/Image.h"
#include "engine/renderer/TextureCache.h"
#include "game/state/DesignScreen.h"
#include "game/state/GameLinks.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"
#include "services/AdShareReceiver.h"
#include "services/Pellimora.h"
#include "services/WeiXinHandle.h"

volatile std::sig_atomic_t AppController::s_quitSignal = 0;

namespace {

// The settings directory's lock: held to the very end of the process, past the last save at exit.
std::unique_ptr<HomeLock> s_homeLock;
std::string s_homeLockPath;

const engine::Size kDesignAspect(DesignScreen::kWidth, DesignScreen::kHeight);

bool chinese()
{
    return engine::PreferredLocale::languageCode() == "zh";
}

// The start's box, drawn by the game (see MessageBoxWindow) so that it reads in Chinese too;
// the game waits for its button, then ends.
void showStartFailureBox(const std::string& title, const std::string& message)
{
    engine::Alerts::runBox({title, message, chinese() ? "好" : "OK"});
}

AppController::StartFailureBox& startFailureBox()
{
    static AppController::StartFailureBox box = showStartFailureBox;
    return box;
}

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value;
}

// A text of the strings table, or the English one when the table lacks it.
std::string localized(const char* key, const char* english)
{
    const std::string text = LocalizedStrings::getInstance()->getString(key);
    return text.empty() ? english : text;
}
// The title's sprite sheet and its frame list: read once, ahead of their use, and checked whole
// as they are read.
const char* const kSheet = "Assets.png";
const char* const kFrameList = "Assets.plist";
// Refreshes to wait for the first frame before giving up.
const int kFirstFrameLimit = 600;

// The resident memory of this process in kB (the second field of /proc/self/statm, in pages);
// -1 when it cannot be read.
long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = -1;
    if (!(statm >> size >> resident))
        return -1;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

AppController::AppController(const AppOptions& options)
    : _options(options)
    , _settings(AppSettings::fromEnvironment())
    , _lifecycle(this)
{
}

AppController::~AppController()
{
    shutdown();
}

bool AppController::configureScreen()
{
    engine::MainScreen::Settings screen;
    screen.headless = _options.headless;
    // The texture cache's pixel writer takes it (see launch): made while the surface is set up.
    screen.sharedContextAhead = true;
    if (_options.width > 0)
        screen.bounds = engine::Size(static_cast<float>(_options.width), static_cast<float>(_options.height));
    else
        screen.bounds = kDesignAspect;

    if (!_options.headless) {
        bool started = engine::PlatformView::startVideo();
        std::string reason = started ? "" : SDL_GetError();
        if (started) {
            _sdlStarted = true;
            // With no display SDL falls back to drivers that show nothing; those count only
            // when asked for by name.
            const char* driver = SDL_GetCurrentVideoDriver();
            const char* requested = std::getenv("SDL_VIDEODRIVER");
            bool showsNothing = driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
            if (showsNothing && !(requested && std::strcmp(requested, driver) == 0)) {
                started = false;
                reason = "no X11 or Wayland display";
            }
        }
        if (!started) {
            // The play script names itself, so the advice can be pasted as it is.
            const char* command = std::getenv("LINEHEROES_COMMAND");
            if (!command || !*command)
                command = "lineheroes";
            std::fprintf(stderr,
                         "lineheroes: there is no display to open a window on (%s).\n"
                         "Run it without a window:    %s --headless --frames 120 --screenshot out.png\n"
                         "or in a virtual display:    xvfb-run -a %s\n",
                         reason.c_str(), command, command);
            return false;
        }
        if (_options.width <= 0) {
            SDL_Rect usable{};
            if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
                screen.bounds = engine::fitSizeToScreen(
                    engine::Size(static_cast<float>(usable.w), static_cast<float>(usable.h)), kDesignAspect);
        }
    }
    engine::MainScreen::configure(screen);
    return true;
}

bool AppController::didFinishLaunchingWithOptions()
{
    _launchStarted = true;
    _view = engine::PlatformView::create(engine::MainScreen::bounds(), engine::PlatformView::kColorFormatRGB565,
                                         GL_DEPTH24_STENCIL8_OES, false, false, 0);
    if (!_view) {
        if (_options.width > 0)
            std::fprintf(stderr,
                         "lineheroes: cannot start: no OpenGL ES 2.0 surface of %dx%d pixels could be made; "
                         "try a smaller --size\n",
                         _options.width, _options.height);
        else
            std::fprintf(stderr, "lineheroes: cannot start: no OpenGL ES 2.0 context could be made\n");
        return false;
    }
    _view->retain(); // the window's reference, given up at shutdown
    // The prefetched sheet's pixels go to the GL from a context of their own, on another
    // thread, while the title is built here; its first draw waits for them if need be.
    if (engine::ES2Renderer* renderer = _view->renderer())
        engine::Director::getInstance()->getTextureCache()->setSharedContextOpener(renderer->sharedContextOpener());

    engine::GLView* glview = engine::GLView::createWithPlatformView(_view);
    engine::Director::getInstance()->setOpenGLView(glview);

    // The debug console steers the game and writes files: only when asked for, and only for
    // programs on this machine. The game runs on without it.
    if (_options.console) {
        const int port = _options.consolePort > 0 ? _options.consolePort : engine::Console::kDefaultPort;
        if (!engine::Director::getInstance()->getConsole()->listenOnTCP(port))
            std::fprintf(stderr, "lineheroes: the debug console cannot listen on 127.0.0.1:%d\n", port);
    }

    if (engine::Application::getInstance()->run() != 0) {
        std::fprintf(stderr, "lineheroes: cannot start: the game's start-up failed\n");
        return false;
    }

    _isChinaRegion = IsCNLocale();
    SingletonState::getInstance()->isChinaRegion = _isChinaRegion;

    startServices();

    engine::AnalyticsClient* analytics = engine::getAnalyticsClient();
    analytics->start(_settings.analyticsKey);
    analytics->setAppVersion(kAppVersion);
    return true;
}

void AppController::startServices()
{
    // The ad and share calls of the game reach their glue unless the platform side already
    // registered a receiver that covers them.
    static AdShareReceiver s_adShareReceiver;
    if (!BridgeReceiver::get())
        BridgeReceiver::set(&s_adShareReceiver);

    Pellimora::Hooks rating;
    rating.bundleVersion = [] { return std::string(kAppVersion); };
    rating.isChinese = [] { return SingletonState::isChinese(); };
    rating.presentAlert = [](const Pellimora::RatingAlert& alert) {
        engine::log("rating prompt: %s", alert.title.c_str());
    };
    rating.storePage = GameLinks::kStorePage;
    Pellimora::sharedInstance()->setHooks(rating);
    Pellimora::appLaunched(true);

    WeiXinHandle::setRewardSource([] { return SingletonState::getInstance()->pendingReward; },
                                  [] { return SingletonState::isChinese(); });
    if (!_settings.chatAppId.empty())
        WeiXinHandle::registerApp(_settings.chatAppId);
}

bool AppController::IsCNLocale()
{
    return engine::isChineseRegion(engine::PreferredLocale::regionCode());
}

void AppController::applicationWillResignActive()
{
    Pellimora::appWillResignActive();
    engine::__NotificationCenter::getInstance()->postNotification("TO_BACKGROUND_CALLBACK_NOTIFICATION", nullptr);
    // A forfeit must reach the peer now: no frame will send it while the app is away.
    if (GCHelper* helper = GCHelper::sharedInstance())
        helper->pumpNetwork();
}

void AppController::applicationDidBecomeActive()
{
}

void AppController::applicationDidEnterBackground()
{
    engine::Application::getInstance()->applicationDidEnterBackground();
    std::random_device random;
    const std::string key = "Notifcation" + std::to_string(random() % 7 + 1);
    Pellimora::createLocalNotification(LocalizedStrings::getInstance()->getString(key.c_str()).c_str());
    engine::UserDefault::getInstance()->flush();
}

void AppController::applicationWillEnterForeground()
{
    engine::Application::getInstance()->applicationWillEnterForeground();
    Pellimora::appEnteredForeground(true);
}

void AppController::applicationWillTerminate()
{
    engine::UserDefault::getInstance()->flush();
}

bool AppController::handleOpenURL(const std::string& url)
{
    return WeiXinHandle::handleOpenURL(url);
}

void AppController::runFrames(long count)
{
    engine::RunLoop* loop = engine::RunLoop::getInstance();
    if (count <= 0)
        return;
    if (_options.headless)
        loop->step(static_cast<int>(count));
    else
        loop->run(static_cast<uint64_t>(count));
}

bool AppController::saveScreenshot(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                                   std::string* error)
{
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        *error = "no frame to write";
        return false;
    }
    // The image writer picks its format from the name: anything else would not be a PNG.
    if (path.find(".png") == std::string::npos) {
        *error = path + " does not name a .png file";
        return false;
    }
    engine::Image image;
    if (!image.initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), width, height, 8)) {
        *error = "no frame to write";
        return false;
    }
    // Keep the alpha channel: the frame is written as it was read back.
    if (!image.saveToFile(path, false)) {
        *error = "cannot open or write " + path;
        return false;
    }
    return true;
}

bool AppController::writeScreenshot()
{
    std::vector<uint8_t> pixels = _view->capturedFrame();
    int width = _view->capturedWidth();
    int height = _view->capturedHeight();
    if (pixels.empty()) {
        // The last refresh drew nothing (a skipped frame): what the surface holds will do.
        _view->makeCurrent();
        pixels = _view->readPixels(&width, &height);
    }
    std::string error;
    if (!saveScreenshot(_options.screenshot, width, height, pixels, &error)) {
        std::fprintf(stderr, "lineheroes: screenshot not written: %s\n", error.c_str());
        return false;
    }
    return true;
}

bool AppController::checkFiles()
{
    auto* files = dynamic_cast<engine::FileUtilsLinux*>(engine::FileUtils::getInstance());
    if (files) {
        const std::string problem = BundleCheck::check(files->getResourceRoot(), {kSheet, kFrameList});
        if (!problem.empty()) {
            reportStartFailure(problem);
            return false;
        }
    }
    // Made here if need be: the lock and the settings both live in it.
    const std::string home = engine::FileUtils::getInstance()->getWritablePath();
    if (!home.empty() && home != s_homeLockPath) {
        // Checked before the lock: another user's lock on a folder they can reach says nothing true.
        const std::string notOwn = HomeCheck::problem(home);
        if (!notOwn.empty()) {
            reportStartFailure(notOwn, false);
            return false;
        }
        std::string error;
        std::unique_ptr<HomeLock> lock = HomeLock::acquire(home, &error);
        if (!lock) {
            std::fprintf(stderr, "lineheroes: cannot start: %s\n", error.c_str());
            return false;
        }
        s_homeLock = std::move(lock);
        s_homeLockPath = home;
    }
    // Progress that cannot be kept is said on screen, once, in the player's language (the format's
    // two strings were checked when the table was loaded).
    engine::UserDefault::getInstance()->setSaveFailureHandler([home](const std::string& reason) {
        const std::string why = localized("Progress Not Saved Why",
                                          "The settings folder %s cannot be written to (%s). Best times and "
                                          "unlocks from now on are lost when the game ends.");
        engine::Alerts::show(localized("Progress Not Saved", "Progress is not being saved"),
                             engine::StringUtils::format(why.c_str(), home.c_str(), reason.c_str()),
                             localized("OK", "OK"));
    });
    return true;
}

void AppController::tellUnreadableSettings()
{
    engine::UserDefault* defaults = engine::UserDefault::getInstance();
    if (!defaults->getUnreadableReason().empty()) {
        const std::string why = localized("Progress Not Read Why",
                                          "The settings file %s may not be read, so the game starts without your "
                                          "progress. The file is left as it is and nothing is saved over it: make it "
                                          "readable (chmod 600 on it), then restart to play on with your progress.");
        engine::Alerts::show(localized("Progress Not Read", "Your progress cannot be read"),
                             engine::StringUtils::format(why.c_str(), defaults->getStorePath().c_str()),
                             localized("OK", "OK"));
    }
}

void AppController::reportStartFailure(const std::string& problem, bool bundle)
{
    const std::string message = "cannot start: " + problem;
    std::fprintf(stderr, "lineheroes: %s\n", message.c_str());
    if (!onDesktop() || !startFailureBox())
        return;
    // No wider than the window would have been, when its size was asked for.
    engine::Alerts::setBoxPlace(0, 0, _options.width, 0);
    // Said in the player's language from the game's own words: the string tables may be the
    // damaged files. The line that names the file and what is wrong with it follows as the
    // terminal has it.
    if (chinese() && bundle) {
        startFailureBox()("线条英雄", "游戏无法启动：游戏自带的文件缺失或已损坏。重新构建游戏（./scripts/play）即可重新生成。"
                                      "\n\n" + message);
        return;
    }
    startFailureBox()("Line Heroes", message);
}

bool AppController::checkPrefetchedFiles()
{
    const bool sheetWhole = engine::Director::getInstance()->getTextureCache()->prefetchedImageDecodes(kSheet);
    const bool framesWhole = engine::SpriteFrameCache::getInstance()->prefetchedFileHasFrames(kFrameList);
    if (sheetWhole && framesWhole)
        return true;
    // Rare: the file is read once more, for the words that say what is wrong with it.
    auto* files = dynamic_cast<engine::FileUtilsLinux*>(engine::FileUtils::getInstance());
    const std::string root = files ? files->getResourceRoot() : std::string();
    const char* name = sheetWhole ? kFrameList : kSheet;
    std::string problem = BundleCheck::checkFile(root, name);
    if (problem.empty())
        problem = "the game's file '" + root + name + "' could not be read";
    reportStartFailure(problem);
    return false;
}

void AppController::setStartFailureBox(StartFailureBox box)
{
    startFailureBox() = box ? std::move(box) : StartFailureBox(showStartFailureBox);
}

bool AppController::onDesktop() const
{
    return !_options.headless && (isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"));
}

bool AppController::launch()
{
    {
        // Decided here, once, and said in the log: the environment's list is read as the game
        // reads --lang, so a language without texts is told either way.
        const LanguageOption::Choice language =
            _options.lang.empty() ? LanguageOption::fromEnvironment([](const char* name) {
                const char* value = std::getenv(name);
                return value ? std::string(value) : std::string();
            })
                                  : LanguageOption::resolve(_options.lang);
        if (!language.note.empty())
            engine::log("%s", language.note.c_str());
        if (!_options.lang.empty())
            engine::log("language: %s, from --lang", language.language.c_str());
        engine::PreferredLocale::setOverride(language.identifier);
    }
    if (!_options.resources.empty())
        engine::FileUtilsLinux::setResourceRootOverride(_options.resources);
    if (!_options.home.empty())
        engine::FileUtilsLinux::setWritablePathOverride(_options.home);
    if (!checkFiles())
        return false;
    // A script that cannot be read stops the run before any window opens.
    if (!_options.inputScript.empty()) {
        std::string error;
        if (!InputScript::load(_options.inputScript, &_scriptSteps, &error)) {
            std::fprintf(stderr, "lineheroes: %s\n", error.c_str());
            return false;
        }
    }
    // The GL driver's start and its first shader compiles allocate some 15 MB here, the sheet's
    // texture storage 9 MB on its writer's thread: on memory brought in ahead rather than page by
    // page (see takeLargeBlocksFromHeap). The first frame's trim gives back what is left over.
    // (More here would spare the first draw's faults too, but leaves some resident for good.)
    if (engine::takeLargeBlocksFromHeap())
        engine::prefaultHeap(16 << 20, true);
    if (!configureScreen())
        return false;

    engine::RunLoop* loop = engine::RunLoop::getInstance();
    // Without a display, frames are stepped exactly 1/60 s apart on a manual clock.
    loop->setStepped(_options.headless);
    // The title's sprite sheet is decoded, and its frame list read, on threads of their own while
    // the GL surface comes up; the title uploads it once the surface is there.
    engine::Director::getInstance()->getTextureCache()->prefetchImage(kSheet);
    engine::SpriteFrameCache::getInstance()->prefetchFile(kFrameList);
    // The driver's load is most of making the surface: the sheet and its list are read meanwhile,
    // and known whole before any window opens. A driver that fails to load is said by the surface.
    engine::PlatformView::loadDriver();
    if (!checkPrefetchedFiles())
        return false;
    if (!didFinishLaunchingWithOptions())
        return false;
    tellUnreadableSettings();
    if (_options.inviteWait > 0) {
        if (GCHelper* helper = GCHelper::sharedInstance())
            helper->setInvitationAnswerSeconds(_options.inviteWait);
    }

    _pump = std::make_unique<engine::SDLEventPump>(_view, &_lifecycle);
    engine::SDLEventPump* pump = _pump.get();
    // The console's "director end" quits the way closing the window does: the settings are
    // saved and the director ends at shutdown, with everything that holds on to it.
    engine::Director::getInstance()->getConsole()->setEndHandler([pump] { pump->requestQuit(); });
    const bool window = !_options.headless;
    if (_options.trace)
        _trace = new MatchTrace();
    if (!_options.inputScript.empty())
        _script = std::make_unique<InputScriptRunner>(std::move(_scriptSteps), pump, _view);
    MatchTrace* trace = _trace;
    InputScriptRunner* script = _script.get();
    std::shared_ptr<FrameWorkReport> work;
    if (_options.reportFrameWork)
        work = std::make_shared<FrameWorkReport>(1); // a line a frame: a watcher picks its own window
    engine::AppLifecycle* lifecycle = &_lifecycle;
    loop->setEventPump([pump, window, trace, script, work, loop, lifecycle] {
        std::string line;
        // The refresh before this one is done: its work is known.
        if (work && loop->refreshCount() > 0 &&
            work->add(loop->lastRefreshWork(),
                      std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count(),
                      &line)) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        if (window)
            pump->pump();
        // In the background no frame runs: the match connection is still written, read and
        // kept alive, so the broker and the peer hear this game.
        if (lifecycle->state() == engine::AppLifecycle::State::BACKGROUND) {
            if (GCHelper* helper = GCHelper::sharedInstance())
                helper->pumpNetwork();
        }
        if (trace)
            trace->onFrame();
        if (script)
            script->onFrame();
        if (s_quitSignal)
            pump->requestQuit();
    });
    return true;
}

int AppController::run()
{
    if (!launch())
        return 1;
    engine::RunLoop* loop = engine::RunLoop::getInstance();
    engine::SDLEventPump* pump = _pump.get();
    int exitCode = 0;
    if (_options.reportFirstFrame) {
        // A frame that finds the first scene waiting enters and draws it, then presents it.
        engine::Director* director = engine::Director::getInstance();
        for (int i = 0; i < kFirstFrameLimit && !director->getRunningScene() && !pump->quitRequested(); ++i)
            runFrames(1);
        if (!director->getRunningScene()) {
            std::fprintf(stderr, "lineheroes: no frame was presented\n");
            exitCode = 1;
        } else {
            // Reported once it is drawn, not only handed to the driver.
            _view->beginFrame();
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("first-frame-ns: %lld\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
        }
    } else if (_options.frames > 0) {
        runFrames(_options.frames - 1);
        if (!_options.screenshot.empty())
            _view->setFrameCaptureEnabled(true);
        if (!pump->quitRequested())
            runFrames(1);
    } else {
        if (!_options.screenshot.empty())
            _view->setFrameCaptureEnabled(true);
        loop->run();
    }
    if (_options.reportMemory) {
        std::printf("resident-kb: %ld\n", residentKb());
        std::fflush(stdout);
    }
    if (!_options.screenshot.empty() && !writeScreenshot())
        exitCode = 1;
    if (_script && _script->exitCode() != 0)
        exitCode = _script->exitCode();
    if (!pump->quitRequested())
        _lifecycle.quit();
    return exitCode;
}

void AppController::shutdown()
{
    engine::RunLoop* loop = engine::RunLoop::getInstance();
    loop->setEventPump(nullptr);
    _script.reset();
    if (_trace) {
        // Its retained nodes go before the director's purge.
        _trace->release();
        _trace = nullptr;
    }
    if (_launchStarted) {
        _launchStarted = false;
        // The director purges itself on its next pass, from inside the display link's call
        // when the link runs.
        engine::Director* director = engine::Director::getInstance();
        // Let go of the scheduler before the purge frees it.
        audio::AudioPlayer::attachToScheduler(nullptr);
        director->end();
        if (engine::DirectorCaller::hasSharedInstance() &&
            engine::DirectorCaller::sharedDirectorCaller()->getDisplayLink())
            loop->step(1);
        else
            director->mainLoop();
        audio::platform::SimpleAudioEngine::end();
    }
    _pump.reset();
    if (_view) {
        _view->release();
        _view = nullptr;
    }
    engine::RunLoop::destroyInstance();
    if (_sdlStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        _sdlStarted = false;
    }
}
