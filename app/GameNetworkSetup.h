#pragma once

#include <memory>
#include <string>

#include "services/net/GameNetwork.h"

// The game network the app runs on, with the match helper, the account services and the
// bridge receiver over it. Lives from start-up to the end of the process.
namespace GameNetworkSetup {

// "fake" gives an in-process network that signs in but never finds an opponent, "none" a
// machine without a game network, "" (the default) or "broker" the match broker. Any other name
// is said in the log, with the known ones, and gives no game network: a mistyped "none" must not
// reach out to a broker.
std::unique_ptr<GameNetwork> makeNetwork(const std::string& name);

// Installs the network: registers the bridge receiver and polls the network every frame.
// Call once the director exists; a second call replaces the first network.
void start(std::unique_ptr<GameNetwork> network);
// Unregisters and frees everything start made.
void stop();

} // namespace GameNetworkSetup
