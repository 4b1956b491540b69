// Screens that are not part of this build yet: each says so in the log and leaves the running
// scene as it is.
#include "engine/base/Log.h"
#include "game/Screens.h"

namespace Screens {

engine::Scene* onlineChooseHero()
{
    engine::log("Screens: the online hero choice is not built yet");
    return nullptr;
}

} // namespace Screens
