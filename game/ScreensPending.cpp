// Screens that are not part of this build yet: each says so in the log and leaves the running
// scene as it is.
#include "engine/base/Log.h"
#include "game/Screens.h"

namespace Screens {

engine::Scene* settings()
{
    engine::log("Screens: the settings screen is not built yet");
    return nullptr;
}

engine::Scene* onlineChooseHero()
{
    engine::log("Screens: the online hero choice is not built yet");
    return nullptr;
}

engine::Scene* leaderboard()
{
    engine::log("Screens: the in-game leaderboard is not built yet");
    return nullptr;
}

void showUnlockPopup(int heroNumber)
{
    engine::log("Screens: the unlock offer for hero %d is not built yet", heroNumber);
}

} // namespace Screens
