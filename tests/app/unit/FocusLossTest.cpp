#include <gtest/gtest.h>

#include <SDL.h>

#include "app/AppController.h"
#include "engine/base/NotificationCenter.h"
#include "engine/platform/Locale.h"
#include "engine/platform/SDLEventPump.h"
#include "tests/support/TestEnvironment.h"

namespace {

class BackgroundNotes : public engine::Ref
{
public:
    int count = 0;
    void onNote(engine::Ref*) { ++count; }
};

SDL_Event windowEvent(Uint8 what)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

// A window that loses focus stays in the foreground, so an online round goes on (the play scene
// forfeits only on the background notification). Only minimising or hiding the window sends the
// game to the background.
TEST(FocusLoss, OnlyMinimisingOrHidingTellsTheGameItWentToTheBackground)
{
    auto& env = engine_test::TestEnvironment::instance();
    AppOptions options;
    options.headless = true;
    options.home = env.makeTempDir("home");
    options.resources = LINEHEROES_BUNDLE_DIR; // the start stops on a bundle without its required files
    AppController controller(options);
    ASSERT_TRUE(controller.launch());
    BackgroundNotes notes;
    engine::__NotificationCenter::getInstance()->addObserver(
        &notes, static_cast<engine::SEL_CallFuncO>(&BackgroundNotes::onNote), "TO_BACKGROUND_CALLBACK_NOTIFICATION",
        nullptr);

    engine::SDLEventPump pump(controller.view(), &controller.lifecycle());
    pump.handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    pump.handleEvent(windowEvent(SDL_WINDOWEVENT_LEAVE));
    EXPECT_EQ(notes.count, 0);
    EXPECT_EQ(controller.lifecycle().state(), engine::AppLifecycle::State::ACTIVE);
    pump.handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));

    pump.handleEvent(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_EQ(notes.count, 1);
    pump.handleEvent(windowEvent(SDL_WINDOWEVENT_RESTORED));
    pump.handleEvent(windowEvent(SDL_WINDOWEVENT_HIDDEN));
    EXPECT_EQ(notes.count, 2);
    pump.handleEvent(windowEvent(SDL_WINDOWEVENT_SHOWN));

    engine::__NotificationCenter::getInstance()->removeObserver(&notes, "TO_BACKGROUND_CALLBACK_NOTIFICATION");
    engine::PreferredLocale::setOverride("");
}

} // namespace
