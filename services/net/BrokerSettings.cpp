#include "services/net/BrokerSettings.h"

#include <arpa/inet.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "broker/wire/BrokerWire.h"
#include "engine/base/Log.h"

namespace {

const char* const kBrokerVariable = "LINEHEROES_BROKER";
const char* const kAliasVariable = "LINEHEROES_PLAYER_ALIAS";
const char* const kBrokerProgram = "lineheroes-broker";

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
    std::string alias;
    if (setting)
        alias = brokerwire::sanitizeAlias(setting);
    if (alias.empty()) {
        if (const passwd* user = ::getpwuid(::getuid()))
            alias = brokerwire::sanitizeAlias(user->pw_name ? user->pw_name : "");
    }
    if (alias.empty()) {
        const char* name = std::getenv("USER");
        alias = brokerwire::sanitizeAlias(name ? name : "");
    }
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

BrokerSettings BrokerSettings::fromEnvironment()
{
    BrokerSettings s;
    const char* endpoint = std::getenv(kBrokerVariable);
    if (endpoint && *endpoint) {
        if (parseEndpoint(endpoint, &s.host, &s.port)) {
            s.autoStart = false; // someone runs that broker; the game does not start its own
        } else {
            engine::log("%s is not a host:port; the default broker is used", kBrokerVariable);
        }
    }
    if (s.autoStart)
        s.brokerPath = brokerBesideExecutable();
    s.alias = aliasFrom(std::getenv(kAliasVariable));
    return s;
}
