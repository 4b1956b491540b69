#pragma once

#include <sys/types.h>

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

    // The program that shows a box (see MessageBoxWindow) and the arguments before its own: the
    // game's executable and MessageBoxWindow::kArgument. Empty (as it starts): no box is shown.
    static void setBoxProgram(std::vector<std::string> command);
    // Where the game's window is, in screen pixels: a box sits over it and is no wider. A width
    // of 0: none known.
    static void setBoxPlace(int x, int y, int width, int height);

    // Shows `alert` in a box and returns when its button is pressed (or the box is closed, or
    // cannot be shown, or the game is told to quit). The box is a new program, started without copying the game's process
    // (whose other threads may hold locks at that moment), in a process group of its own, so
    // it can be ended with whatever helper processes the toolkit starts for it.
    static void runBox(const AlertRecord& alert);
    // Ends every box still shown (the window that showed them is going) and returns once each
    // runBox waiting for one has returned; no box is started until a presenter is set again.
    static void closeAll();
    // A quit asked from outside (Ctrl-C, kill): ends every box shown and shows no more, so a
    // game waiting for a box's button ends too. Safe to call from a signal handler.
    static void quitFromSignal();
    // How many boxes are shown now, and their processes.
    static size_t openBoxes();
    static std::vector<pid_t> boxProcesses();
};

} // namespace engine
