#include <csignal>
#include <cstdio>

#include "app/AppController.h"
#include "app/AppOptions.h"

namespace {

void onQuitSignal(int)
{
    AppController::s_quitSignal = 1;
}

} // namespace

int main(int argc, char** argv)
{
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

    AppController controller(options);
    return controller.run();
}
