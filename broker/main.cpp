// lineheroes-broker: the match broker the game talks to.
//   lineheroes-broker [--listen ADDRESS:PORT | --port N | --listen-unix PATH] [--data FILE]
//                     [--idle-exit SECONDS]
// --listen-unix serves on a socket file instead, in a directory only this user may enter: the
// broker a game starts for its own player.
// It listens on 127.0.0.1 unless --listen names another address (an IPv6 one in brackets);
// port 0 (the default) picks a free port, and the address in use is printed on the first line.
// Players and scores are kept in the data file, by default
// $XDG_DATA_HOME/lineheroes-broker/broker.sqlite (~/.local/share/... without it).
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "broker/server/BrokerServer.h"
#include "broker/server/LocalSocket.h"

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

// "ADDRESS:PORT", the address an IPv4 one or an IPv6 one in brackets.
bool parseListen(const char* text, std::string* address, long* port)
{
    if (!text)
        return false;
    const std::string s = text;
    const size_t colon = s.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string host = s.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    if (!parseNumber(s.c_str() + colon + 1, 65535, port))
        return false;
    *address = host;
    return true;
}

std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    const passwd* user = ::getpwuid(::getuid());
    return user && user->pw_dir ? user->pw_dir : "";
}

// The default data file, its directories made (0700) on the way; empty when there is no home.
std::string defaultDataPath()
{
    std::string base;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const std::string home = homeDirectory();
        if (home.empty())
            return std::string();
        base = home + "/.local";
        ::mkdir(base.c_str(), 0700);
        base += "/share";
        ::mkdir(base.c_str(), 0700);
    }
    const std::string directory = base + "/lineheroes-broker";
    ::mkdir(base.c_str(), 0700);
    ::mkdir(directory.c_str(), 0700);
    return directory + "/broker.sqlite";
}

int usage()
{
    std::fprintf(stderr, "usage: lineheroes-broker [--listen ADDRESS:PORT | --port N | --listen-unix PATH] "
                         "[--data FILE] [--idle-exit SECONDS]\n");
    return 2;
}

// Serves on a socket file until stopped or idle, then removes it.
int serveLocally(BrokerServer& server, const std::string& path, int idleExit)
{
    std::string error;
    const LocalSocket::Listening listening = LocalSocket::listen(path, &error);
    if (listening.fd < 0 || !server.listenOn(listening.fd)) {
        std::fprintf(stderr, "lineheroes-broker: %s\n", error.empty() ? "cannot listen" : error.c_str());
        return 1;
    }
    g_server = &server;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::printf("lineheroes-broker: listening on %s\n", path.c_str());
    std::fflush(stdout);
    server.run(idleExit);
    g_server = nullptr;
    LocalSocket::remove(path, listening);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string address = "127.0.0.1";
    long port = 0;
    long idleExit = 0;
    std::string dataPath;
    std::string socketPath;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(option, "--port") == 0 && parseNumber(value, 65535, &port)) {
            ++i;
        } else if (std::strcmp(option, "--listen") == 0 && parseListen(value, &address, &port)) {
            ++i;
        } else if (std::strcmp(option, "--listen-unix") == 0 && value && *value) {
            socketPath = value;
            ++i;
        } else if (std::strcmp(option, "--data") == 0 && value && *value) {
            dataPath = value;
            ++i;
        } else if (std::strcmp(option, "--idle-exit") == 0 && parseNumber(value, 86400 * 365, &idleExit)) {
            ++i;
        } else {
            return usage();
        }
    }
    if (dataPath.empty())
        dataPath = defaultDataPath();
    if (dataPath.empty()) {
        std::fprintf(stderr, "lineheroes-broker: no home directory for the data file; name one with --data\n");
        return 1;
    }

    std::signal(SIGPIPE, SIG_IGN);
    BrokerServer server;
    if (!server.openData(dataPath)) {
        std::fprintf(stderr, "lineheroes-broker: cannot use %s: %s\n", dataPath.c_str(), server.dataError().c_str());
        return 1;
    }
    if (!socketPath.empty())
        return serveLocally(server, socketPath, static_cast<int>(idleExit));
    const bool v6 = address.find(':') != std::string::npos;
    const std::string shown = v6 ? "[" + address + "]" : address;
    if (!server.listen(address, static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "lineheroes-broker: cannot listen on %s:%ld: %s\n", shown.c_str(), port,
                     std::strerror(errno));
        return 1;
    }
    g_server = &server;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::printf("lineheroes-broker: listening on %s:%u\n", shown.c_str(), static_cast<unsigned>(server.port()));
    std::fflush(stdout);
    server.run(static_cast<int>(idleExit));
    g_server = nullptr;
    return 0;
}
