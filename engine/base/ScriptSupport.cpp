#include "engine/base/ScriptSupport.h"

namespace engine {

ScriptEngineManager* ScriptEngineManager::getInstance()
{
    // Lives for the whole process; never destroyed, so late destructors can still ask.
    static ScriptEngineManager* instance = new ScriptEngineManager();
    return instance;
}

} // namespace engine
