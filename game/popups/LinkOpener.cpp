#include "game/popups/LinkOpener.h"

#include "engine/2d/Scene.h"
#include "engine/base/EngineContext.h"
#include "engine/base/Log.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/director/Director.h"
#include "engine/platform/UrlOpener.h"
#include "game/popups/MessageLayer.h"
#include "game/popups/RewardOnReturn.h"
#include "game/state/LocalizedStrings.h"
#include "game/state/SingletonState.h"

namespace LinkOpener {

namespace {

// Looks, once a frame, for the opener's failure until the watch runs out.
class FailureWatch : public engine::Ref
{
public:
    void start()
    {
        left = kWatchSeconds;
        messageDue = false;
        messageLeft = 0;
        shownOn = nullptr;
        engine::EngineContext* context = engine::EngineContext::get();
        if (scheduled || !context || !context->getScheduler())
            return;
        context->getScheduler()->schedulePerFrame([this](float dt) { step(dt); }, this, 0, false);
        scheduled = true;
    }

private:
    void step(float dt)
    {
        if (messageDue || messageLeft > 0) {
            // The reward renews the screen that shows the heroes a moment later: the message
            // follows the screen up then, for as long as that may take.
            engine::Scene* running = engine::Director::getInstance()->getRunningScene();
            if (messageDue || running != shownOn) {
                showMessage();
                shownOn = running;
            }
            if (messageDue)
                messageLeft = kFollowSeconds;
            messageDue = false;
            messageLeft -= dt;
            if (messageLeft <= 0)
                stop();
            return;
        }
        engine::UrlOpener::Failure failure;
        if (engine::UrlOpener::takeFailure(&failure)) {
            engine::log("LinkOpener: the page could not be opened (the opener ended with status %d)",
                        failure.exitStatus);
            // The reward a return would have granted comes now: there is nothing to return from.
            if (RewardOnReturn::isAwaiting())
                RewardOnReturn::awaitReturn(false);
            messageDue = true;
            return;
        }
        left -= dt;
        if (left <= 0)
            stop();
    }
    void stop()
    {
        if (!scheduled)
            return;
        scheduled = false;
        if (engine::EngineContext* context = engine::EngineContext::get()) {
            if (context->getScheduler())
                context->getScheduler()->unscheduleUpdate(this);
        }
    }
    static void showMessage()
    {
        engine::Scene* running = engine::Director::getInstance()->getRunningScene();
        if (!running || running->getChildByTag(kMessageTag))
            return;
        if (MessageLayer* message = MessageLayer::create()) {
            running->addChild(message, kMessageZOrder, kMessageTag);
            message->showMessage(LocalizedStrings::getInstance()->getString("Link Not Opened").c_str());
        }
    }

    static constexpr float kFollowSeconds = 1.5f;
    float left = 0;
    bool scheduled = false;
    bool messageDue = false;
    float messageLeft = 0;
    const engine::Scene* shownOn = nullptr; // compared only, never used

};

FailureWatch& watch()
{
    // Lives for the whole run, as the scheduler may hold it.
    static FailureWatch* instance = new FailureWatch();
    return *instance;
}

} // namespace

bool open(const std::string& url)
{
    // A failure of a page opened before is not this one's.
    engine::UrlOpener::forgetFailures();
    const bool opened = SingletonState::getInstance()->openURL(url.c_str());
    if (opened)
        watch().start();
    return opened;
}

} // namespace LinkOpener
