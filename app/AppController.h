#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "app/AppSettings.h"
#include "app/InputScript.h"
#include "engine/platform/AppLifecycle.h"

class InputScriptRunner;
class MatchTrace;

namespace engine {
class PlatformView;
class SDLEventPump;
}

// The platform side of the application: builds the window and the GL view, launches the
// game, runs the frame loop and forwards every lifecycle event.
class AppController : public engine::ApplicationLifecycleDelegate
{
public:
    explicit AppController(const AppOptions& options);
    ~AppController() override;

    // The whole life of the process: launch, frames, screenshot, termination. The exit code.
    int run();
    // Applies the options, opens the view and runs the game's start-up; false when the game
    // cannot start (the reason has been printed).
    bool launch();

    // Builds the view over the main screen and runs the game's start-up.
    bool didFinishLaunchingWithOptions();

    // The device's region is mainland China, Taiwan, Hong Kong or Macao.
    static bool IsCNLocale();

    // Writes a frame (RGBA, top row first) as a PNG file at `path`, which must name a ".png"
    // file; the file is replaced at once, never left half written. False with the reason.
    static bool saveScreenshot(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                               std::string* error);

    void applicationWillResignActive() override;
    void applicationDidBecomeActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationWillTerminate() override;

    // A link handed back to the app (the chat app returning); false: nothing handles it here.
    bool handleOpenURL(const std::string& url);

    engine::PlatformView* view() const { return _view; }
    engine::AppLifecycle& lifecycle() { return _lifecycle; }
    bool isChinaRegion() const { return _isChinaRegion; }

    // A start that fails on a file of the game's is said in a box too when the game was started
    // on a desktop (a display, no --headless), where nobody may read the terminal. By default a
    // system message box; tests watch here instead.
    using StartFailureBox = std::function<void(const std::string& title, const std::string& message)>;
    static void setStartFailureBox(StartFailureBox box);

    // Set from a signal handler: the loop ends as if the window were closed.
    static volatile std::sig_atomic_t s_quitSignal;

private:
    // Stops the start with a message when a file the game cannot run without is missing or
    // damaged, when the settings directory is not the user's own, or when another game holds
    // it; arranges for a failing save to be said on screen.
    bool checkFiles();
    // The title's sprite sheet and its frame list are read once, by the caches that keep them,
    // while the GL driver loads; one that cannot be read whole stops the start as checkFiles()
    // does, before any window opens.
    bool checkPrefetchedFiles();
    // A settings file that may not be read is kept as it is, unsaved over: the player is told, in
    // their language, that the game runs without it and how to have it back.
    void tellUnreadableSettings();
    // Says why the start stops, on the terminal and, on a desktop, in a box; `bundle` when it is
    // a file of the game's own (the Chinese box then says to build again).
    void reportStartFailure(const std::string& problem, bool bundle = true);
    // Started with a window on a display: a message box can be seen.
    bool onDesktop() const;
    bool configureScreen();
    // The rating prompt, the share handler and the receiver of the ad and share calls.
    void startServices();
    void runFrames(long count);
    bool writeScreenshot();
    void shutdown();

    AppOptions _options;
    AppSettings _settings;
    engine::AppLifecycle _lifecycle;
    engine::PlatformView* _view = nullptr;
    std::unique_ptr<engine::SDLEventPump> _pump;
    // Test aids, present only when asked for on the command line.
    std::vector<InputScript::Step> _scriptSteps;
    std::unique_ptr<InputScriptRunner> _script;
    MatchTrace* _trace = nullptr;
    bool _sdlStarted = false;
    bool _launchStarted = false;
    bool _isChinaRegion = false;
};
