#pragma once

#include <functional>
#include <string>
#include <vector>

namespace engine {

struct AlertRecord
{
    std::string title;
    std::string message;
    std::string button;
};

// Alerts with one button. Every alert is logged and kept in a record; with a window open it
// is also shown as a message box, which never blocks the caller: the presenter runs on a
// thread of its own.
class Alerts
{
public:
    using Presenter = std::function<void(const AlertRecord&)>;

    static void show(const std::string& title, const std::string& message, const std::string& button);

    static const std::vector<AlertRecord>& shown();
    static void clearRecord();

    // The window sets its message box here; empty means no window (headless).
    static void setPresenter(Presenter presenter);
};

} // namespace engine
