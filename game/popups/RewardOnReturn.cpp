/*
 * Grants the rate or follow reward once the player comes back. awaitReturn arms one focus watcher;
 * on the next focus gain it disarms itself and calls grantPending, which sets the flag of the
 * pending kind. The watcher is made on first use and never freed, so its observer lasts the run.
 */
#include "game/popups/RewardOnReturn.h"

#include "engine/base/NotificationCenter.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/SDLEventPump.h"
#include "game/state/SingletonState.h"

namespace RewardOnReturn {

namespace {

// Observes the window's focus for the whole run; armed only while a return is awaited.
class FocusWatch : public engine::Ref
{
public:
    FocusWatch()
    {
        engine::__NotificationCenter::getInstance()->addObserver(
            this, callfuncO_selector(FocusWatch::focusGained), engine::SDLEventPump::kFocusGainedNotification, nullptr);
    }
    void focusGained(engine::Ref*)
    {
        if (!armed)
            return;
        // Disarmed before granting, so later focus gains grant nothing until the next awaitReturn.
        armed = false;
        grantPending();
    }
    bool armed = false;
};

FocusWatch& watch()
{
    static FocusWatch* instance = new FocusWatch();
    return *instance;
}

} // namespace

void awaitReturn(bool opened)
{
    if (!opened) {
        watch().armed = false;
        grantPending();
        return;
    }
    watch().armed = true;
}

bool isAwaiting()
{
    return watch().armed;
}

void grantPending()
{
    const int reward = SingletonState::getInstance()->pendingReward;
    // Only 4 and 3, the follow and rate kinds, set a flag; pendingReward itself is not cleared
    // here.
    const char* flag = reward == 4 ? "IS_FOLLOW_US" : reward == 3 ? "IS_RATEAPP" : nullptr;
    if (!flag)
        return;
    engine::UserDefault::getInstance()->setBoolForKey(flag, true);
    engine::__NotificationCenter::getInstance()->postNotification("GETHERO_CALLBACK_NOTIFICATION", nullptr);
}

} // namespace RewardOnReturn
