#include "engine/base/EngineContext.h"

namespace engine {

namespace {

// Constant-initialised, so registration from another file's static initialiser is safe.
EngineContext* s_context = nullptr;
EngineContext* (*s_factory)() = nullptr;

} // namespace

EngineContext* EngineContext::get()
{
    if (!s_context && s_factory)
        s_factory();
    return s_context;
}

void EngineContext::set(EngineContext* context)
{
    s_context = context;
}

void EngineContext::setFactory(EngineContext* (*factory)())
{
    s_factory = factory;
}

} // namespace engine
