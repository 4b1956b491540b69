#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "services/net/GameNetwork.h"

// The network of a machine without one: not available, never signed in. Anything asked of it
// anyway fails with kNotAvailable on the next poll.
class NoGameNetwork : public GameNetwork
{
public:
    NoGameNetwork() = default;
    // Online play is off for this reason (a setting the game does not know, say).
    explicit NoGameNetwork(std::string reason) : _reason(std::move(reason)) {}

    bool isAvailable() const override { return false; }
    void poll() override;

    void authenticateLocalPlayer(Completion done) override;
    bool isAuthenticated() const override { return false; }
    std::string localPlayerId() const override { return std::string(); }
    std::string localPlayerAlias() const override { return std::string(); }
    void setAuthenticationChangedHandler(std::function<void()>) override {}
    std::string unavailableReason() const override { return _reason; }

    void reportScore(const std::string& category, int64_t value, Completion done) override;
    void loadScores(const std::string& category, ScoresCompletion done) override;

    void findMatch(const MatchRequest& request, MatchCompletion done) override;
    void cancelMatchRequest() override {}
    void showMatchmaker(const MatchRequest& request, MatchmakerCompletion done) override;
    void showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done) override;
    void dismissMatchmaker() override {}
    void setInvitationHandler(InvitationHandler) override {}

    void loadPlayers(const std::vector<std::string>& playerIds, PlayersCompletion done) override;
    void loadPhoto(const std::string& playerId, PhotoCompletion done) override;
    void loadOnlinePlayers(const std::vector<std::string>& playerIds, PresenceCompletion done) override;
    void findPlayerByAlias(const std::string& alias, FindPlayerCompletion done) override;

private:
    std::string _reason;
    std::vector<std::function<void()>> _due;
};
