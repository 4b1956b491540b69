#include "app/AppDelegate.h"

#include "engine/2d/Scene.h"
#include "engine/base/Director.h"
#include "engine/base/FileUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/GLView.h"

const engine::Size AppDelegate::kDesignResolution(680, 1136);

namespace {

// The one application object; constructing it registers it as the shared instance.
AppDelegate s_sharedApplication;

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

    glview->setDesignResolutionSize(kDesignResolution.width, kDesignResolution.height,
                                    engine::ResolutionPolicy::FIXED_HEIGHT);

    engine::FileUtils::getInstance()->setSearchPaths({"sounds", "cfgs", "AdRes"});

    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60);

    engine::UserDefault* settings = engine::UserDefault::getInstance();
    settings->setIntegerForKey("STARTAPP_COUNT", settings->getIntegerForKey("STARTAPP_COUNT", 0) + 1);

    director->runWithScene(engine::Scene::create());
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    engine::Director::getInstance()->stopAnimation();
}

void AppDelegate::applicationWillEnterForeground()
{
    engine::Director::getInstance()->startAnimation();
}
