// lineheroes-broker: the loopback match broker the game talks to.
//   lineheroes-broker [--port N] [--idle-exit SECONDS]
// Port 0 (the default) picks a free port; the port in use is printed on the first line.
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "broker/server/BrokerServer.h"

namespace {

BrokerServer* g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->requestStop();
}

bool parseNumber(const char* text, long max, long* out)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > max)
        return false;
    *out = value;
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: lineheroes-broker [--port N] [--idle-exit SECONDS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    long port = 0;
    long idleExit = 0;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(option, "--port") == 0 && parseNumber(value, 65535, &port)) {
            ++i;
        } else if (std::strcmp(option, "--idle-exit") == 0 && parseNumber(value, 86400 * 365, &idleExit)) {
            ++i;
        } else {
            return usage();
        }
    }

    std::signal(SIGPIPE, SIG_IGN);
    BrokerServer server;
    if (!server.listen(static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "lineheroes-broker: cannot listen on 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
        return 1;
    }
    g_server = &server;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::printf("lineheroes-broker: listening on 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.run(static_cast<int>(idleExit));
    g_server = nullptr;
    return 0;
}
