#include "services/net/BrokerSettings.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "broker/wire/BrokerWire.h"
#include "engine/base/Log.h"
#include "engine/platform/FileUtilsLinux.h"

namespace {

const char* const kBrokerVariable = "LINEHEROES_BROKER";
const char* const kAliasVariable = "LINEHEROES_PLAYER_ALIAS";
const char* const kBrokerProgram = "lineheroes-broker";

// The setting's text as a message may quote it: printable, and not too long.
std::string quotedSetting(const std::string& text)
{
    std::string shown;
    for (char c : text.substr(0, 80))
        shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    return "'" + shown + (text.size() > 80 ? "...'" : "'");
}

} // namespace

bool BrokerSettings::isHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253)
        return false;
    size_t labelStart = 0;
    for (size_t i = 0; i <= host.size(); ++i) {
        if (i == host.size() || host[i] == '.') {
            const size_t length = i - labelStart;
            if (length == 0 || length > 63 || host[labelStart] == '-' || host[i - 1] == '-')
                return false;
            labelStart = i + 1;
            continue;
        }
        const char c = host[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

bool BrokerSettings::parseEndpoint(const std::string& text, std::string* host, uint16_t* port)
{
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon > 6)
        return false;
    std::string name = text.substr(0, colon);
    unsigned long value = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    in_addr v4{};
    in6_addr v6{};
    if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
        if (::inet_pton(AF_INET6, name.c_str(), &v6) != 1 || IN6_IS_ADDR_UNSPECIFIED(&v6))
            return false;
    } else if (::inet_pton(AF_INET, name.c_str(), &v4) == 1) {
        if (v4.s_addr == htonl(INADDR_ANY))
            return false; // "any address" is where a broker listens, not where one is found
    } else if (!isHostName(name)) {
        return false;
    }
    *host = name == "localhost" ? "127.0.0.1" : name;
    *port = static_cast<uint16_t>(value);
    return true;
}

std::string BrokerSettings::aliasFrom(const char* setting)
{
    // A blank alias (only spaces, say) is no alias: the next source is tried. One too long for
    // the network loses whole characters at its end, and the log says so.
    auto usable = [](const char* text) {
        const std::string whole = brokerwire::aliasText(text ? text : "");
        const std::string alias = brokerwire::sanitizeAlias(whole);
        if (brokerwire::isBlankAlias(alias))
            return std::string();
        if (alias.size() < whole.size())
            engine::log("match broker: the alias \"%s\" is longer than %zu bytes; other players see \"%s\"",
                        whole.c_str(), brokerwire::kMaxAliasBytes, alias.c_str());
        return alias;
    };
    std::string alias = usable(setting);
    if (alias.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()))
            alias = usable(user->pw_name);
    }
    if (alias.empty())
        alias = usable(std::getenv("USER"));
    return alias.empty() ? std::string("Player") : alias;
}

std::string BrokerSettings::brokerBesideExecutable()
{
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    std::string self(path, static_cast<size_t>(n));
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    std::string program = self.substr(0, slash + 1) + kBrokerProgram;
    return ::access(program.c_str(), X_OK) == 0 ? program : std::string();
}

namespace {

// `dir` as a directory of this user's that others cannot enter (made so when it is not there,
// opened ones closed again), fit for the broker's socket; empty, with the reason, when it is not.
std::string socketDirectory(const std::string& dir, std::string* error)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = "cannot make the directory '" + dir + "' for the match broker: " + std::strerror(errno);
        return std::string();
    }
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        *error = "'" + dir + "' is not a directory of this user's; the match broker is not started there";
        return std::string();
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) {
        *error = "cannot close '" + dir + "' to other users: " + std::strerror(errno);
        return std::string();
    }
    if (dir.size() + sizeof("/broker.sock") > sizeof(sockaddr_un::sun_path)) {
        *error = "the path '" + dir + "' is too long for the match broker's socket";
        return std::string();
    }
    return dir;
}

} // namespace

std::string BrokerSettings::privateDirectory(std::string* error, const std::string& sharedTemporaries)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return socketDirectory(std::string(runtime) + "/lineheroes", error);
    // Every user may create names in the shared temporary directory: another one may have made
    // this one first, to keep the player off online play. Then the place is one under the
    // user's own data directory, where nobody else can create anything.
    const std::string shared =
        sharedTemporaries + "/lineheroes-" + std::to_string(static_cast<unsigned long>(::geteuid()));
    std::string sharedProblem;
    const std::string dir = socketDirectory(shared, &sharedProblem);
    if (!dir.empty())
        return dir;
    const std::string data = engine::FileUtilsLinux::userDataDirectory();
    if (data.empty()) {
        *error = sharedProblem;
        return std::string();
    }
    const std::string own = data + "lineheroes-broker/run";
    for (size_t slash = own.find('/', 1); slash != std::string::npos; slash = own.find('/', slash + 1))
        ::mkdir(own.substr(0, slash).c_str(), 0700);
    std::string ownProblem;
    const std::string fallback = socketDirectory(own, &ownProblem);
    if (fallback.empty()) {
        *error = sharedProblem + "; " + ownProblem;
        return std::string();
    }
    engine::log("match broker: %s; it is in %s instead", sharedProblem.c_str(), fallback.c_str());
    return fallback;
}

std::string BrokerSettings::ownBrokerDataPath()
{
    // Not "broker.sqlite", the default of a broker started by hand (for a LAN, say): a broker
    // keeps its boards' top rows in memory, so two running on one file would show stale boards,
    // and the players of one would fill the boards of the other.
    const std::string data = engine::FileUtilsLinux::userDataDirectory();
    return data.empty() ? std::string() : data + "lineheroes-broker/own-broker.sqlite";
}

BrokerSettings BrokerSettings::fromEnvironment()
{
    BrokerSettings s;
    // Set but empty counts as set: the user meant something, and guessing would be wrong.
    if (const char* endpoint = std::getenv(kBrokerVariable)) {
        s.autoStart = false; // someone runs that broker; the game does not start its own
        if (!parseEndpoint(endpoint, &s.host, &s.port)) {
            s.problem = std::string(kBrokerVariable) + "=" + quotedSetting(endpoint)
                        + " is not HOST:PORT (a host name or address, an IPv6 one in brackets, and a port from 1 "
                          "to 65535); no match broker is used";
            engine::log("%s", s.problem.c_str());
        }
    }
    if (s.autoStart) {
        const std::string dir = privateDirectory(&s.problem);
        if (dir.empty()) {
            s.autoStart = false;
            engine::log("match broker: %s", s.problem.c_str());
        } else {
            s.socketPath = dir + "/broker.sock";
            s.brokerLogPath = dir + "/broker.log";
            s.brokerPath = brokerBesideExecutable();
            s.brokerDataPath = ownBrokerDataPath();
            const std::string defaultHome = engine::FileUtilsLinux::defaultWritablePath();
            if (!s.brokerDataPath.empty() && !defaultHome.empty())
                s.formerBrokerDataPath = defaultHome + "broker.sqlite";
        }
    }
    s.alias = aliasFrom(std::getenv(kAliasVariable));
    return s;
}
