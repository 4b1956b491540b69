#pragma once

#include <cstddef>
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

    // For a presenter: runs `showBox` (a message box that returns when its button is pressed)
    // in a process of its own and waits for it there. A box outside the game's process, with
    // whatever helper processes the toolkit starts for it, can be ended with the game:
    static void runBoxProcess(const std::function<void()>& showBox);
    // Ends every box still shown (the window that showed them is going).
    static void closeAll();
    // How many boxes are shown now.
    static size_t openBoxes();
};

} // namespace engine
