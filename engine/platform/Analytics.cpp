#include "engine/platform/Analytics.h"

#include "engine/base/Log.h"

namespace engine {

namespace {

AnalyticsClient* s_client = nullptr;

} // namespace

void LocalAnalytics::start(const std::string& appKey)
{
    _started = !appKey.empty();
    log(_started ? "analytics started" : "analytics not started: no application key in the settings");
}

void LocalAnalytics::setAppVersion(const std::string& version)
{
    _version = version;
}

void LocalAnalytics::logEvent(const std::string& eventId)
{
    // The room for all of them is taken once, so a long session's memory stays as it began.
    if (_events.capacity() < MAX_KEPT_EVENTS)
        _events.reserve(MAX_KEPT_EVENTS);
    if (_events.size() >= MAX_KEPT_EVENTS)
        _events.erase(_events.begin());
    _events.push_back(eventId);
    log("analytics event %s", eventId.c_str());
}

AnalyticsClient* getAnalyticsClient()
{
    static LocalAnalytics local;
    return s_client ? s_client : &local;
}

void setAnalyticsClient(AnalyticsClient* client)
{
    s_client = client;
}

} // namespace engine
