// lineheroes-broker: the match broker the game talks to.
//   lineheroes-broker [--listen HOST:PORT | --port N | --listen-unix PATH] [--data FILE]
//                     [--idle-exit SECONDS] [--max-players N] [--help]
// It listens on 127.0.0.1 unless --listen names another address (an IPv6 one in brackets) or a
// host name (looked up as the game looks up LINEHEROES_BROKER); port 0 (the default) picks a
// free port, and the address in use is printed on the first line, then how many players it has
// room for.
// --listen-unix serves on a socket file instead, in a directory only this user may enter: the
// broker a game starts for its own player.
// Players and scores are kept in the data file, by default
// $XDG_DATA_HOME/lineheroes-broker/broker.sqlite (~/.local/share/... without it).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The numeric address of a host: an address as it is, a name as the game's client looks it up
// (the first address it is given). Empty when there is none.
std::string numericHost(const std::string& host)
{
    in6_addr any6{};
    if (::inet_pton(AF_INET, host.c_str(), &any6) == 1 || ::inet_pton(AF_INET6, host.c_str(), &any6) == 1)
        return host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::string();
    std::string text;
    for (addrinfo* a = found; a && text.empty(); a = a->ai_next) {
        char buffer[INET6_ADDRSTRLEN] = "";
        if (a->ai_family == AF_INET)
            ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr, buffer, sizeof(buffer));
        else if (a->ai_family == AF_INET6)
            ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr, buffer, sizeof(buffer));
        text = buffer;
    }
    ::freeaddrinfo(found);
    return text;
}

// "HOST:PORT": an IPv4 address, an IPv6 one in brackets, or a host name.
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
        in6_addr v6{};
        if (::inet_pton(AF_INET6, host.c_str(), &v6) != 1)
            return false;
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    if (!parseNumber(s.c_str() + colon + 1, 65535, port))
        return false;
    *address = host;
    return true;
}

// Descriptors the broker keeps for itself: standard streams, the listener and its reserve, the
// wake pipe, the door's stop pipe, the event queue and the data file's connections (each a
// file, a log and shared memory).
constexpr long kOwnDescriptors = 18;

// Raises the descriptor limit as far as this user may; returns how many players it leaves room
// for.
long roomForPlayers()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    const rlim_t room = files.rlim_cur == RLIM_INFINITY ? 1000000 : files.rlim_cur;
    return std::max(0L, static_cast<long>(std::min<rlim_t>(room, 1000000)) - kOwnDescriptors);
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

const char kUsage[] =
    "usage: lineheroes-broker [--listen HOST:PORT | --port N | --listen-unix PATH] [--data FILE]\n"
    "                         [--idle-exit SECONDS]\n"
    "                         [--max-players N] [--help]\n"
    "  --listen HOST:PORT   the address to listen on: an IPv4 address, an IPv6 one in brackets\n"
    "                       or a host name (default 127.0.0.1; port 0 picks a free one)\n"
    "  --port N             port N on 127.0.0.1\n"
    "  --listen-unix PATH   a socket file instead, in a directory only this user may enter\n"
    "  --data FILE          the players and scores (default\n"
    "                       $XDG_DATA_HOME/lineheroes-broker/broker.sqlite)\n"
    "  --idle-exit SECONDS  end after that long with no player\n"
    "  --max-players N      connections at most (default 1024; fewer when the descriptor limit\n"
    "                       leaves room for fewer)\n";

int usage(const char* problem, const char* option)
{
    std::fprintf(stderr, "lineheroes-broker: %s %s\n%s", problem, option, kUsage);
    return 2;
}

// SIGINT and SIGTERM end the run loop, so the server closes its store cleanly.
void stopOnSignals(BrokerServer& server)
{
    g_server = &server;
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
    stopOnSignals(server);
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
    long maxPlayers = 0;
    std::string dataPath;
    std::string socketPath;
    for (int i = 1; i < argc; ++i) {
        const char* option = argv[i];
        if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool known = std::strcmp(option, "--port") == 0 || std::strcmp(option, "--listen") == 0 ||
                           std::strcmp(option, "--data") == 0 || std::strcmp(option, "--idle-exit") == 0 ||
                           std::strcmp(option, "--max-players") == 0 || std::strcmp(option, "--listen-unix") == 0;
        if (!known)
            return usage("unknown option", option);
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (!value)
            return usage("no value for", option);
        ++i;
        bool good;
        if (std::strcmp(option, "--port") == 0) {
            good = parseNumber(value, 65535, &port);
            address = "127.0.0.1";
        } else if (std::strcmp(option, "--listen") == 0) {
            good = parseListen(value, &address, &port);
        } else if (std::strcmp(option, "--data") == 0) {
            good = *value != '\0';
            dataPath = value;
        } else if (std::strcmp(option, "--listen-unix") == 0) {
            good = *value != '\0';
            socketPath = value;
        } else if (std::strcmp(option, "--idle-exit") == 0) {
            good = parseNumber(value, 86400 * 365, &idleExit);
        } else {
            good = parseNumber(value, 1000000, &maxPlayers) && maxPlayers > 0;
        }
        if (!good) {
            const std::string what = std::string(option) + ": " + value;
            return usage("bad value for", what.c_str());
        }
    }
    const std::string host = numericHost(address);
    if (host.empty()) {
        std::fprintf(stderr, "lineheroes-broker: no address for %s\n", address.c_str());
        return 1;
    }
    if (dataPath.empty())
        dataPath = defaultDataPath();
    if (dataPath.empty()) {
        std::fprintf(stderr, "lineheroes-broker: no home directory for the data file; name one with --data\n");
        return 1;
    }

    const long room = roomForPlayers();
    BrokerServer::Limits limits;
    if (maxPlayers > 0)
        limits.maxClients = static_cast<size_t>(maxPlayers);
    const bool descriptorBound = static_cast<long>(limits.maxClients) > room;
    if (descriptorBound)
        limits.maxClients = static_cast<size_t>(std::max(1L, room));
    // Connections that have not signed in share a quarter of the places.
    limits.maxUnsignedClients = std::max<size_t>(1, std::min(limits.maxUnsignedClients, limits.maxClients / 4));

    std::signal(SIGPIPE, SIG_IGN);
    BrokerServer server(limits);
    if (!server.openData(dataPath)) {
        std::fprintf(stderr, "lineheroes-broker: cannot use %s: %s\n", dataPath.c_str(), server.dataError().c_str());
        return 1;
    }
    if (!socketPath.empty())
        return serveLocally(server, socketPath, static_cast<int>(idleExit));
    const bool v6 = host.find(':') != std::string::npos;
    const std::string shown = v6 ? "[" + host + "]" : host;
    if (!server.listen(host, static_cast<uint16_t>(port))) {
        std::fprintf(stderr, "lineheroes-broker: cannot listen on %s:%ld: %s\n", shown.c_str(), port,
                     std::strerror(errno));
        return 1;
    }
    stopOnSignals(server);

    std::printf("lineheroes-broker: listening on %s:%u\n", shown.c_str(), static_cast<unsigned>(server.port()));
    if (descriptorBound)
        std::printf("lineheroes-broker: room for %zu players (the descriptor limit allows no more)\n",
                    limits.maxClients);
    else
        std::printf("lineheroes-broker: room for %zu players\n", limits.maxClients);
    std::fflush(stdout);
    server.run(static_cast<int>(idleExit));
    g_server = nullptr;
    return 0;
}
