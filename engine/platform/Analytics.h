#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace engine {

// The usage-analytics client the launch starts and the game reports named events to.
class AnalyticsClient
{
public:
    virtual ~AnalyticsClient() = default;
    virtual void start(const std::string& appKey) = 0;
    virtual void setAppVersion(const std::string& version) = 0;
    virtual void logEvent(const std::string& eventId) = 0;
};

// The stand-in that runs here: nothing leaves the machine. Events are logged by name and
// the most recent ones kept; the application key is only checked for presence, never stored
// or logged.
class LocalAnalytics : public AnalyticsClient
{
public:
    // A long session logs events for hours: only this many of the latest are kept.
    static constexpr size_t MAX_KEPT_EVENTS = 256;

    void start(const std::string& appKey) override;
    void setAppVersion(const std::string& version) override;
    void logEvent(const std::string& eventId) override;

    bool isStarted() const { return _started; }
    const std::string& appVersion() const { return _version; }
    // Oldest first.
    const std::vector<std::string>& events() const { return _events; }

private:
    bool _started = false;
    std::string _version;
    std::vector<std::string> _events;
};

// The process-wide client: a LocalAnalytics unless one was installed (tests install fakes).
AnalyticsClient* getAnalyticsClient();
void setAnalyticsClient(AnalyticsClient* client);

} // namespace engine
