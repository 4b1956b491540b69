#pragma once

#include <cstdint>
#include <string>

// Where the game finds its match broker and what it calls the local player, from the
// environment: LINEHEROES_BROKER ("host:port", the host a name or an address, on this machine or
// another; an IPv6 address in brackets) names a broker the game only connects to. Without it the
// game uses the user's own broker: a socket file in a directory only that user may enter (under
// $XDG_RUNTIME_DIR), started from beside the game's executable when none answers there, so it
// never signs in to a broker another user of the machine runs. A LINEHEROES_BROKER that is not a
// host:port is refused: nothing is reached or started, and the game says why.
// LINEHEROES_PLAYER_ALIAS sets the alias; without it the user's login name is used.
struct BrokerSettings
{
    static constexpr uint16_t kDefaultPort = 47615;

    std::string host = "127.0.0.1";
    uint16_t port = kDefaultPort;
    bool autoStart = true;
    std::string brokerPath; // the program to start; empty: none can be started
    // The user's own broker (no LINEHEROES_BROKER): its socket file and the log it writes.
    std::string socketPath;
    std::string brokerLogPath;
    // Its data file, in the user's data directory whatever settings directory the game uses
    // (empty without a home: then beside the game's settings), and where games before kept it.
    std::string brokerDataPath;
    std::string formerBrokerDataPath;
    // Why no broker can be used at all (a malformed LINEHEROES_BROKER, no private directory for
    // the user's own); empty when one can.
    std::string problem;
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
    // The directory of the user's own broker: "lineheroes" in $XDG_RUNTIME_DIR, made mode 0700
    // if need be. Without that variable, "lineheroes-UID" in the shared temporary directory
    // (/tmp), or, when another user took that name, "lineheroes-broker/run" in the user's data
    // directory (said in the log). Empty, with the reason in *error, when there is no directory
    // of this user's that others cannot enter.
    static std::string privateDirectory(std::string* error, const std::string& sharedTemporaries = "/tmp");
    // The data file of the user's own broker:
    // "lineheroes-broker/own-broker.sqlite" in the user's data directory, empty without one.
    static std::string ownBrokerDataPath();
};
