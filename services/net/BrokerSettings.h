#pragma once

#include <cstdint>
#include <string>

// Where the game finds its match broker and what it calls the local player, from the
// environment: LINEHEROES_BROKER ("host:port", the host a name or an address, on this machine or
// another; an IPv6 address in brackets) names a broker the game only connects to; without it the game uses the default port on 127.0.0.1 and starts the
// broker beside its executable when none answers. LINEHEROES_PLAYER_ALIAS sets the alias;
// without it the user's login name is used.
struct BrokerSettings
{
    static constexpr uint16_t kDefaultPort = 47615;

    std::string host = "127.0.0.1";
    uint16_t port = kDefaultPort;
    bool autoStart = true;
    std::string brokerPath; // the program to start; empty: none can be started
    std::string alias;

    static BrokerSettings fromEnvironment();

    // Parses "host:port": a host name, an IPv4 address or an IPv6 one in brackets, and a port
    // 1..65535. The host comes out without brackets.
    static bool parseEndpoint(const std::string& text, std::string* host, uint16_t* port);
    // Labels of letters, digits and inner hyphens, separated by dots.
    static bool isHostName(const std::string& host);
    // The alias from the setting's text, else the user name, else "Player"; always a valid alias.
    static std::string aliasFrom(const char* setting);
    // "lineheroes-broker" in the directory of the running executable, when it can be run.
    static std::string brokerBesideExecutable();
};
