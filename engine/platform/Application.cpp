/*
 * Keeps the process's one Application in a file-level pointer that the constructor sets and the
 * destructor clears, and forwards the platform questions. run launches the game, checks that the
 * GL view is ready, and then starts the DirectorCaller loop. Frame timing, language and links are
 * handed to DirectorCaller, PreferredLocale and UrlOpener.
 */
#include "engine/platform/Application.h"

#include <cassert>
#include <cctype>

#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/platform/DirectorCaller.h"
#include "engine/platform/GLView.h"
#include "engine/platform/Locale.h"
#include "engine/platform/UrlOpener.h"

namespace engine {

namespace {

Application* s_sharedApplication = nullptr;

} // namespace

Application::Application()
{
    assert(!s_sharedApplication && "one application per process");
    s_sharedApplication = this;
}

Application::~Application()
{
    // Only this object's own registration is cleared, so a different live instance stays
    // registered.
    if (s_sharedApplication == this)
        s_sharedApplication = nullptr;
}

Application* Application::getInstance()
{
    return s_sharedApplication;
}

int Application::run()
{
    if (!applicationDidFinishLaunching()) {
        log("launch failed: the application did not finish launching");
        return 1;
    }
    GLView* view = EngineContext::get()->getOpenGLView();
    if (!view || !view->isOpenGLReady()) {
        log("launch failed: no OpenGL ES 2.0 context");
        return 1;
    }
    DirectorCaller::sharedDirectorCaller()->startMainLoop();
    return 0;
}

void Application::setAnimationInterval(double interval)
{
    DirectorCaller::sharedDirectorCaller()->setAnimationInterval(interval);
}

LanguageType Application::getCurrentLanguage()
{
    return languageTypeForCode(PreferredLocale::languageCode());
}

const char* Application::getCurrentLanguageCode()
{
    // Static, so the returned pointer outlives the call. Each call rewrites it in place: "fr"
    // gives "fr", but a three-letter code such as "haw" gives back "en".
    static char code[3] = {'e', 'n', '\0'};
    std::string language = PreferredLocale::languageCode();
    if (language.size() == 2) {
        code[0] = language[0];
        code[1] = language[1];
    } else {
        code[0] = 'e';
        code[1] = 'n';
    }
    code[2] = '\0';
    return code;
}

ApplicationProtocol::Platform Application::getTargetPlatform()
{
    // A constant, whatever machine this runs on.
    return Platform::OS_IPHONE;
}

void Application::applicationScreenSizeChanged(int newWidth, int newHeight)
{
    (void)newWidth;
    (void)newHeight;
}

bool Application::openURL(const std::string& url)
{
    return UrlOpener::open(url);
}

} // namespace engine
