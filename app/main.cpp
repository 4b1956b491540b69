#include <csignal>
#include <cstdio>

#include "app/AppController.h"
#include "app/AppOptions.h"
#include "engine/platform/Alert.h"
#include "engine/platform/MessageBoxWindow.h"

namespace {

void onQuitSignal(int)
{
    AppController::s_quitSignal = 1;
    // A box waiting for its button (the start's, or one of the game's) ends with the game.
    engine::Alerts::quitFromSignal();
}

} // namespace

int main(int argc, char** argv)
{
    // The game started again to show one message box (see Alerts::runBox): nothing else.
    if (engine::MessageBoxWindow::wanted(argc, argv))
        return engine::MessageBoxWindow::run(argc, argv);
    AppOptions options;
    std::string error;
    if (!parseAppOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "lineheroes: %s\n%s", error.c_str(), appUsage().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", appUsage().c_str());
        return 0;
    }
    std::signal(SIGINT, onQuitSignal);
    std::signal(SIGTERM, onQuitSignal);

    // Its boxes are this executable again (a new program, not a copy of this process).
    engine::Alerts::setBoxProgram({"/proc/self/exe", engine::MessageBoxWindow::kArgument});
    AppController controller(options);
    return controller.run();
}
