#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The game network as the match and sign-in code sees it: the local player, scores, finding an
// opponent and the running match. Implementations: an in-process fake for tests, a network
// that is never available, and the one over the loopback match broker.
//
// Threading: everything is called on the main thread. Completions, delegate callbacks and
// handlers run only from inside poll() (called once a frame), never from inside the call that
// asked for them and never on another thread. No call blocks.

// An error a completion or a callback carries; code 0 means none.
struct NetError
{
    // The local player is not signed in (the matchmaker refuses to search).
    static constexpr int kNotAuthenticated = 6;
    // Other codes an implementation uses.
    static constexpr int kNotAvailable = 1;
    static constexpr int kCancelled = 2;
    static constexpr int kFailed = 3;
    static constexpr int kTimedOut = 4;
    // The local player's own connection to the network broke.
    static constexpr int kConnectionLost = 5;
    // The game network has no room for another player now (sign in again later).
    static constexpr int kFull = 7;
    // The invited player's answer, when it was not YES: a NO (or the offer closed), busy in a
    // round, or no answer before the invitation ran out.
    static constexpr int kDeclined = 8;
    static constexpr int kPlaying = 9;
    static constexpr int kNoAnswer = 10;
    // The invited player's game turned the invitation down by itself: another offer was on its
    // screen.
    static constexpr int kBusy = 11;
    // The network refused the invitation: that player was invited too often just now.
    static constexpr int kTooOften = 12;

    int code = 0;
    std::string message;

    explicit operator bool() const { return code != 0; }
};

// What unavailableReason() says when online play is off because of the player's key: the
// stored one cannot be used (a link the game refuses, a file it can neither read nor move
// aside), or no key could be saved (a full disk; a folder that cannot be written). The screens
// say it in the player's language, with what to do.
inline constexpr const char* kPlayerKeyUnusable = "the player key cannot be used";
inline constexpr const char* kPlayerKeyNotSaved = "no player key can be saved";
inline constexpr const char* kPlayerKeyFolderNotWritable = "the player key's folder cannot be written to";

struct NetPlayer
{
    // The longest alias the network takes, in bytes of UTF-8.
    static constexpr size_t kMaxAliasBytes = 64;

    std::string playerId;
    std::string alias;
};

struct LeaderboardEntry
{
    std::string playerId;
    std::string alias;
    int64_t value = 0;
    int64_t rank = 0; // 1 is the best
    // Players on the whole board, which may be more than the rows answered; 0 when not known.
    int64_t boardTotal = 0;
};

// What a search asks for. Only players asking with the same group meet.
struct MatchRequest
{
    int minPlayers = 2;
    int maxPlayers = 2;
    int playerGroup = 0;
    std::vector<std::string> playersToInvite;
};

// An invitation the local player accepted; it opens the matchmaker on the inviter's match.
struct MatchInvitation
{
    uint64_t id = 0;
    std::string inviterId;
    std::string inviterAlias;
    int playerGroup = 0;
};

// Why the local player's game turns an invitation down.
enum class InviteDecline
{
    No,       // the player said NO or closed the offer
    Playing,  // a round (or a match) is under way: the player was not asked
    NoAnswer, // the offer was left until the invitation ran out
    Busy,     // another offer was on the screen: the player was not asked
};

enum class PeerState
{
    Connected,
    Disconnected,
};

class GameMatch;

// The match's callbacks; the match does not own its delegate.
class GameMatchDelegate
{
public:
    virtual ~GameMatchDelegate() = default;
    // One block of bytes, exactly as the peer sent it (never merged with or split from others).
    virtual void matchDidReceiveData(GameMatch& match, const std::vector<uint8_t>& data,
                                     const std::string& fromPlayerId) = 0;
    virtual void matchPlayerDidChangeState(GameMatch& match, const std::string& playerId, PeerState state) = 0;
    virtual void matchConnectionWithPlayerFailed(GameMatch& match, const std::string& playerId,
                                                 const NetError& error) = 0;
    virtual void matchDidFail(GameMatch& match, const NetError& error) = 0;
    // The peer has said nothing for `silentSeconds` and the match is over; by default it reads
    // as a disconnect.
    virtual void matchPlayerWentSilent(GameMatch& match, const std::string& playerId, double silentSeconds)
    {
        (void)silentSeconds;
        matchPlayerDidChangeState(match, playerId, PeerState::Disconnected);
    }
};

// A running match with the remote players.
class GameMatch
{
public:
    virtual ~GameMatch() = default;
    // The remote players' ids (the local player is not among them).
    virtual std::vector<std::string> playerIds() const = 0;
    // How many more players must connect before the match is complete; 0 when it is.
    virtual int expectedPlayerCount() const = 0;
    // Sends the bytes to every remote player, reliably and in order. False when refused (no
    // connection, match over); nothing is sent then.
    virtual bool sendDataToAllPlayers(const uint8_t* data, size_t size) = 0;
    // Leaves the match; no callback follows.
    virtual void disconnect() = 0;
    virtual void setDelegate(GameMatchDelegate* delegate) = 0;
    virtual GameMatchDelegate* delegate() const = 0;
};

enum class MatchmakerOutcome
{
    Found,
    Cancelled,
    Failed,
};

class GameNetwork
{
public:
    using Completion = std::function<void(const NetError& error)>;
    using MatchCompletion = std::function<void(std::shared_ptr<GameMatch> match, const NetError& error)>;
    using MatchmakerCompletion =
        std::function<void(MatchmakerOutcome outcome, std::shared_ptr<GameMatch> match, const NetError& error)>;
    using PlayersCompletion = std::function<void(const std::vector<NetPlayer>& players, const NetError& error)>;
    // The photo as the bytes of an image file (PNG or JPEG); empty when the player has none.
    using PhotoCompletion = std::function<void(const std::vector<uint8_t>& imageFile, const NetError& error)>;
    using ScoresCompletion =
        std::function<void(const std::vector<LeaderboardEntry>& scores, const NetError& error)>;
    // The asked players who are signed in now, in the order asked.
    using PresenceCompletion = std::function<void(const std::vector<std::string>& onlineIds, const NetError& error)>;
    // Another signed-in player with exactly the asked alias; an empty id when there is none.
    using FindPlayerCompletion = std::function<void(const NetPlayer& player, const NetError& error)>;
    using InvitationHandler =
        std::function<void(const MatchInvitation& invitation, const std::vector<std::string>& playersToInvite)>;
    // The invitation of `inviterId` offered to the local player stands no more (called off).
    using InvitationWithdrawnHandler = std::function<void(const std::string& inviterId)>;

    virtual ~GameNetwork() = default;

    // Whether this network exists at all; when not, nothing below does anything useful.
    virtual bool isAvailable() const = 0;

    // Delivers due callbacks; called once a frame on the main thread.
    virtual void poll() = 0;

    // ---- local player ----
    virtual void authenticateLocalPlayer(Completion done) = 0;
    virtual bool isAuthenticated() const = 0;
    virtual std::string localPlayerId() const = 0;
    virtual std::string localPlayerAlias() const = 0;
    // Called whenever the authentication state changes.
    virtual void setAuthenticationChangedHandler(std::function<void()> handler) = 0;
    // Why signing in cannot succeed, when the network knows something the player can act on (a
    // setting it refuses, a broker it started that stopped, with that broker's reason); empty
    // otherwise.
    virtual std::string unavailableReason() const { return std::string(); }

    // ---- scores ----
    virtual void reportScore(const std::string& category, int64_t value, Completion done) = 0;
    // The best score of each player on that leaderboard, best first; a network that answers
    // only the top rows adds the local player's own row, with its rank, after them.
    virtual void loadScores(const std::string& category, ScoresCompletion done) = 0;

    // ---- matchmaking ----
    // Automatch: finds players without any screen.
    virtual void findMatch(const MatchRequest& request, MatchCompletion done) = 0;
    // Cancels a pending automatch; its completion is not called.
    virtual void cancelMatchRequest() = 0;
    // The matchmaker view: lets the player invite someone for this request.
    virtual void showMatchmaker(const MatchRequest& request, MatchmakerCompletion done) = 0;
    // The matchmaker view on an accepted invitation.
    virtual void showMatchmakerForInvitation(const MatchInvitation& invitation, MatchmakerCompletion done) = 0;
    // Closes an open matchmaker view; its completion is not called.
    virtual void dismissMatchmaker() = 0;
    // Called when the local player accepts an invitation.
    virtual void setInvitationHandler(InvitationHandler handler) = 0;
    // Called when an inviter calls its invitation off, where the network tells; by default never.
    virtual void setInvitationWithdrawnHandler(InvitationWithdrawnHandler handler) { (void)handler; }
    // Turns an invitation down, telling the inviter why where the network can; by default nothing.
    virtual void declineInvitation(const MatchInvitation& invitation, InviteDecline why)
    {
        (void)invitation;
        (void)why;
    }

    // ---- players ----
    virtual void loadPlayers(const std::vector<std::string>& playerIds, PlayersCompletion done) = 0;
    virtual void loadPhoto(const std::string& playerId, PhotoCompletion done) = 0;

    // ---- who is online, for choosing whom to invite ----
    // Players one presence question may name.
    static constexpr size_t kMaxPresenceIds = 32;
    // Which of these players (at most kMaxPresenceIds) are signed in. A network answers only
    // about players the asker names, and only so often.
    virtual void loadOnlinePlayers(const std::vector<std::string>& playerIds, PresenceCompletion done) = 0;
    // Finds a signed-in player by exact alias (never the local player).
    virtual void findPlayerByAlias(const std::string& alias, FindPlayerCompletion done) = 0;
};
