/*
 * Builds the game network named by a setting and installs it together with the objects built over
 * it, all held in one heap block that a global points at. makeNetwork picks the network. start
 * builds the helper over the network and match state, the account services over both, and the
 * receiver over those. It then registers the helper and receiver and starts the per-frame polling.
 * stop unregisters the receiver, but only if it is still the registered one, then deletes the
 * whole block.
 */
#include "app/GameNetworkSetup.h"

#include <cstdlib>

#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "game/online/InvitationOffer.h"
#include "game/online/SingletonMatchState.h"
#include "services/BridgeReceiver.h"
#include "services/net/BrokerGameNetwork.h"
#include "services/net/BrokerSettings.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/GameCenter.h"
#include "services/net/NetworkBridgeReceiver.h"
#include "services/net/NoGameNetwork.h"

namespace GameNetworkSetup {

namespace {

// Deleter for the engine's reference-counted objects: the unique_ptr gives its reference back with
// release instead of deleting.
struct RefRelease
{
    void operator()(engine::Ref* ref) const { ref->release(); }
};

struct Installed
{
    // Declared first so it is destroyed last; every member below is built over it, and members are
    // destroyed in reverse order.
    std::unique_ptr<GameNetwork> network;
    SingletonMatchState state;
    std::unique_ptr<GCHelper> helper;
    std::unique_ptr<GameCenter> gameCenter;
    std::unique_ptr<NetworkBridgeReceiver> receiver;
    std::unique_ptr<InvitationOffer, RefRelease> invitations;
};

// Lives to the end of the process, like the platform's own singletons: nothing unschedules it
// while the director is being torn down at exit.
Installed* s_installed = nullptr;

} // namespace

std::unique_ptr<GameNetwork> makeNetwork(const std::string& name)
{
    if (name == "fake") {
        const char* user = std::getenv("USER");
        // An unset or empty USER falls back to "Player" as the local name.
        return std::make_unique<FakeGameNetwork>("local", user && *user ? user : "Player");
    }
    if (name == "none")
        return std::make_unique<NoGameNetwork>();
    // An unknown name goes only to the log. Control characters become '?' and at most 40
    // characters are shown, so a 50-character name appears as its first 40 followed by "...".
    if (!name.empty() && name != "broker") {
        std::string shown;
        for (char c : name.substr(0, 40))
            shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
        const std::string reason = "LINEHEROES_GAME_NETWORK='" + shown + (name.size() > 40 ? "...'" : "'")
                                   + " is not a game network the game knows (unset or broker: the match broker; "
                                     "none; fake); online play is off";
        engine::log("%s", reason.c_str());
        return std::make_unique<NoGameNetwork>(reason);
    }
    return BrokerGameNetwork::fromSettings(BrokerSettings::fromEnvironment(),
                                           engine::FileUtils::getInstance()->getWritablePath());
}

void start(std::unique_ptr<GameNetwork> network)
{
    // Any earlier install is torn down before the new one is built.
    stop();
    auto s = std::make_unique<Installed>();
    s->network = std::move(network);
    s->helper = std::make_unique<GCHelper>(*s->network, s->state);
    s->gameCenter = std::make_unique<GameCenter>(*s->network, *s->helper);
    s->receiver = std::make_unique<NetworkBridgeReceiver>(*s->gameCenter, *s->helper);
    GCHelper::setSharedInstance(s->helper.get());
    BridgeReceiver::set(s->receiver.get());
    s->helper->scheduleUpdates();
    s->invitations.reset(new InvitationOffer());
    // The global takes ownership only once everything is built, registered and scheduled.
    s_installed = s.release();
}

void stop()
{
    if (!s_installed)
        return;
    // The receiver is cleared only if it is still the one set, so a receiver registered since is
    // left alone.
    if (BridgeReceiver::get() == s_installed->receiver.get())
        BridgeReceiver::set(nullptr);
    delete s_installed;
    s_installed = nullptr;
}

} // namespace GameNetworkSetup
