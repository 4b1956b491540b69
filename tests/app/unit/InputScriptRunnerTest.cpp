/*
 * Runs a one-step text script through InputScriptRunner against a launched headless AppController,
 * with a TextSink attached as the IME delegate. The runner feeds the step to the SDLEventPump
 * frame by frame. The test checks that, however SDL splits the text, the sink receives it as a
 * single insertion equal to the scripted text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppController.h"
#include "app/InputScript.h"
#include "app/InputScriptRunner.h"
#include "engine/director/Director.h"
#include "engine/platform/GLView.h"
#include "engine/platform/IMEDelegate.h"
#include "engine/platform/SDLEventPump.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Records each insertText call on its own, so a text split across calls shows up as several
// entries.
class TextSink : public engine::IMEDelegate
{
public:
    std::vector<std::string> insertions;
    bool canAttachWithIME() override { return true; }
    bool canDetachWithIME() override { return true; }
    void insertText(const char* t, size_t len) override { insertions.emplace_back(t, len); }
};

// A script's text reaches the game as a player's commit does: SDL's slices, joined into one
// insertion, however long it is.
TEST(ScriptedText, ALongTextArrivesWholeAsOneInsertion)
{
    auto& env = engine_test::TestEnvironment::instance();
    AppOptions options;
    options.headless = true;
    options.home = env.makeTempDir("home");
    options.resources = LINEHEROES_BUNDLE_DIR;
    AppController controller(options);
    ASSERT_TRUE(controller.launch());

    std::string chat;
    // 128 letters cycling through a to z, longer than one SDL text event holds, so the text must
    // arrive in slices.
    for (int i = 0; i < 128; ++i)
        chat += static_cast<char>('a' + i % 26);
    // The same check with non-ASCII text on both sides of the chat.
    const std::string mixed = "Zo\xC3\xAB \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 " + chat + " \xE4\xB8\xAD\xE6\x96\x87";
    for (const std::string& text : {chat, mixed}) {
        SCOPED_TRACE(text);
        std::vector<InputScript::Step> steps;
        std::string error;
        ASSERT_TRUE(InputScript::parse("text \"" + text + "\"\n", &steps, &error)) << error;
        // A fresh pump and runner for each text; no lifecycle is needed for text input.
        engine::SDLEventPump pump(controller.view(), nullptr);
        InputScriptRunner runner(steps, &pump, controller.view());
        TextSink sink;
        ASSERT_TRUE(sink.attachWithIME());
        // Text only reaches the sink while the view's IME keyboard is on.
        engine::Director::getInstance()->getOpenGLView()->setIMEKeyboardState(true);
        // Frames run until the first insertion or the end of the script, so a text split into
        // several insertions fails the check below instead of looping.
        while (!runner.isDone() && sink.insertions.empty())
            runner.onFrame();
        EXPECT_EQ(sink.insertions, std::vector<std::string>{text});
        // The sink is detached and the keyboard turned off again, so the next text starts with
        // only its own sink.
        sink.detachWithIME();
        engine::Director::getInstance()->getOpenGLView()->setIMEKeyboardState(false);
    }
}

} // namespace
