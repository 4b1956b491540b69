#include "engine/platform/Alert.h"

#include <thread>

#include "engine/base/Log.h"

namespace engine {

namespace {

std::vector<AlertRecord>& records()
{
    static std::vector<AlertRecord> list;
    return list;
}

Alerts::Presenter& presenter()
{
    static Alerts::Presenter p;
    return p;
}

} // namespace

void Alerts::show(const std::string& title, const std::string& message, const std::string& button)
{
    AlertRecord record{title, message, button};
    records().push_back(record);
    log("alert: %s: %s [%s]", title.c_str(), message.c_str(), button.c_str());
    // A message box waits for its button: on a thread of its own, so frames, music and quit
    // go on meanwhile.
    if (presenter())
        std::thread([show = presenter(), record] { show(record); }).detach();
}

const std::vector<AlertRecord>& Alerts::shown()
{
    return records();
}

void Alerts::clearRecord()
{
    records().clear();
}

void Alerts::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

} // namespace engine
