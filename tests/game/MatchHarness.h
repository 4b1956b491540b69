#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/base/NotificationCenter.h"
#include "game/online/SingletonMatchState.h"
#include "services/GameCenterBridge.h"
#include "services/RecordingBridgeReceiver.h"
#include "services/net/FakeGameNetwork.h"
#include "services/net/GCHelper.h"
#include "services/net/GameCenter.h"
#include "services/net/MatchRecords.h"
#include "services/net/NetworkBridgeReceiver.h"

namespace game_test {

// The game's own match code (GCHelper and its match session) over a scripted network, under the
// play scenes of a test: the scenes' match calls are recorded and reach the helper, and the peer
// is what the test makes it send. What a scene shows is thus what the match decided.
class MatchHarness
{
public:
    using Frames = std::function<void(int)>;

    MatchHarness(RecordingBridgeReceiver& receiver, Frames frames) : _receiver(receiver), _frames(std::move(frames))
    {
        FakeGameNetwork::pair(local, peer);
        helper = std::make_unique<GCHelper>(local, matchState, [] { return 0x10000u; });
        helper->setPlayId("local");
        gameCenter = std::make_unique<GameCenter>(local, *helper);
        bridge = std::make_unique<NetworkBridgeReceiver>(*gameCenter, *helper);
        receiver.forwardMatchCallsTo(bridge.get());
        GCHelper::setSharedInstance(helper.get());
        helper->scheduleUpdates();
    }
    ~MatchHarness()
    {
        helper->unscheduleUpdates();
        _receiver.forwardMatchCallsTo(nullptr);
        GCHelper::setSharedInstance(nullptr);
    }
    MatchHarness(const MatchHarness&) = delete;
    MatchHarness& operator=(const MatchHarness&) = delete;

    // Meets the peer in `mode` and wins (host) or loses the election; the round of `lines` is
    // on its way (its countdown), as when the play scene opens.
    void meet(bool host, int mode, int lines)
    {
        matchState.setMode(mode);
        helper->quicklyFindMatch(2, 2);
        MatchRequest request;
        request.playerGroup = mode;
        peer.findMatch(request, [](std::shared_ptr<GameMatch>, const NetError&) {});
        _frames(3);
        fromPeer(MatchRecords::random(host ? 1u : 0xFFFFFFFFu, 1, mode, lines));
        if (host)
            fromPeer(MatchRecords::random(1u, 1, mode, lines));
        else
            fromPeer(MatchRecords::gameBegin(lines));
        _receiver.clear();
    }
    // The round starts: the host's countdown ends, or the host's game start reaches the guest.
    void start()
    {
        if (matchState.isPlayer1()) {
            GameCenterBridge::sendGameStart();
            engine::__NotificationCenter::getInstance()->postNotification("MATCH_START__NOTIFICATION", nullptr);
        } else {
            fromPeer(MatchRecords::gameStart());
        }
    }
    // A record from the peer, read at once.
    void fromPeer(const std::vector<uint8_t>& record)
    {
        if (FakeGameMatch* match = local.currentMatch())
            match->receive(record, "peer");
        helper->pumpNetwork();
    }
    // The peer's game over: the flag as the record carries it (the host won) and its time.
    void peerGameOver(bool player1Won, double time) { fromPeer(MatchRecords::gameOver(player1Won, time)); }
    void peerLeaves()
    {
        if (FakeGameMatch* match = local.currentMatch())
            match->dropPeer();
        helper->pumpNetwork();
    }
    void peerWentSilent(double seconds)
    {
        if (FakeGameMatch* match = local.currentMatch())
            match->peerWentSilent(seconds);
        helper->pumpNetwork();
    }
    void ownConnectionLost()
    {
        if (FakeGameMatch* match = local.currentMatch())
            match->failMatch(NetError{NetError::kConnectionLost, "the connection was lost"});
        helper->pumpNetwork();
    }

    FakeGameNetwork local{"local", "Me"};
    FakeGameNetwork peer{"peer", "Rival"};
    SingletonMatchState matchState;
    std::unique_ptr<GCHelper> helper;
    std::unique_ptr<GameCenter> gameCenter;
    std::unique_ptr<NetworkBridgeReceiver> bridge;

private:
    RecordingBridgeReceiver& _receiver;
    Frames _frames;
};

} // namespace game_test
