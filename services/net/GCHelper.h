#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/net/GameNetwork.h"
#include "services/net/MatchRecords.h"
#include "services/net/MatchSession.h"

class MatchState;

// The values of "MessageType" in "MATCH_GAME_MESSAGE".
enum MatchMessageType
{
    kMatchFailed = 0,
    kMatchNotSignedIn = 1,
    kMatchChatSent = 2,
    kMatchPlayersFound = 3,
    kMatchChatReceived = 4,
    kMatchPeerWantsAgain = 5,
    kMatchPeerCancelledAgain = 6,
    kMatchSelfCancelledAgain = 7,
    kMatchBothReadyAgain = 8,
    kMatchOpponentScore = 9,
    kMatchEnded = 10, // the peer left, failed or went silent (the match session knows when)
    kMatchConnectionLost = 11, // this game's own connection broke: nobody won
};

// The "Reason" of kMatchFailed when the invited player did not say YES: it said NO (or closed
// the offer), it is in a round, or the invitation ran out unanswered.
inline constexpr const char* kInviteDeclinedReason = "declined";
inline constexpr const char* kInvitePlayingReason = "playing";
inline constexpr const char* kInviteNoAnswerReason = "no answer";
// ... or its game turned the invitation down by itself (another offer was up), or the network
// refused to pass it on (that player was invited too often just now).
inline constexpr const char* kInviteBusyReason = "busy";
inline constexpr const char* kInviteTooOftenReason = "too often";
// Posted when an invitation offered to the player was left unanswered as long as an inviter
// waits (it is turned down: the inviter hears "no answer"), or its inviter called it off: its
// popup goes.
inline constexpr const char* kInvitationGoneNotification = "MATCH_INVITATION_GONE";

// Where the current match stands; each received record kind is taken only in the phases (and
// from the role) that can send it.
using MatchPhase = MatchSession::Phase;

// Runs two-player matches over the game network: finds an opponent (automatch or the
// matchmaker with invitations), looks them up, elects the host by comparing random numbers, and
// carries every in-match event as a small binary record. Each received record is checked and
// becomes an engine notification; a record that fails the checks is dropped and logged.
// Main thread only; driven by update() once a frame.
class GCHelper : public GameMatchDelegate
{
public:
    // Draws the election number; tests pass their own.
    using RandomSource = std::function<uint32_t()>;

    GCHelper(GameNetwork& network, MatchState& state, RandomSource random = nullptr);
    ~GCHelper() override;

    // The registered instance the bridges reach (not owned); null when none.
    static GCHelper* sharedInstance();
    static void setSharedInstance(GCHelper* helper);

    // Runs update() every frame through the engine's scheduler.
    void scheduleUpdates();
    void unscheduleUpdates();
    // Advances the helper's clock (timers, the round's elapsed time) and polls the network.
    void update(float dt);

    bool isGameCenterAvailable() const { return _gameCenterAvailable; }
    bool gameCenterAvailable() const { return _gameCenterAvailable; }

    // ---- operations the bridges call ----
    void quicklyFindMatch(int minPlayers, int maxPlayers);
    void findMatch(int minPlayers, int maxPlayers);
    void cancelMatchRequest();
    void matchEnded();
    // Sends what waits and reads what came, without the frame's timers: for a game whose frames
    // stopped (in the background), so that its last records go out and the broker still hears it.
    void pumpNetwork();
    void sendGameBegin();
    void sendGameStart();
    void sendNewBlock(float x, float y, float w, float h, int lineIndex);
    void sendMoveHero(int heroIndex);
    void sendJumpHeroToLine(int heroIndex, bool isGoToDownline);
    void sendGameOver(bool player1Won, double useTime);
    void sendAgain();
    void sendCancelAgain();
    void sendAgainAllReady();
    void sendScoreToPlayer(int wins, int losses);
    void sendMessageToPlayer(const std::string& utf8Text);
    // An invitation offered to the player (posted as "MATCH_INVITATION") is taken or turned down.
    void acceptInvitation();
    // The inviter hears why: a NO, or busy in a round when the player was not even asked.
    void declineInvitation(InviteDecline why = InviteDecline::No);
    bool hasInvitationOffer() const { return _hasPendingInvite; }
    // Invites the player the local player chose (an offer still open to it is turned down).
    // Unanswered for invitationAnswerSeconds(), the invitation is called off and the wait told
    // (kMatchFailed with kInviteNoAnswerReason).
    void invitePlayer(const std::string& playerId);
    bool isInviting() const { return _inviting; }
    static constexpr double kInvitationAnswerSeconds = 30;
    double invitationAnswerSeconds() const { return _invitationAnswerSeconds; }
    // For tests: a shorter wait for the answer (above 0).
    void setInvitationAnswerSeconds(double seconds);
    // Whom the player can invite: presence questions and finding by alias go to the network.
    GameNetwork& network() { return _network; }

    // ---- sign-in ----
    // Observes authentication changes and installs the invitation handler once signed in.
    void authenticationChanged();
    void setPlayId(const std::string& id) { _playId = id; }
    const std::string& playId() const { return _playId; }

    // ---- state, for the game and tests ----
    GameMatch* match() const { return _match.get(); }
    bool matchStarted() const { return _matchStarted; }
    bool receivedRandom() const { return _receivedRandom; }
    bool isPlay2receivedRandom() const { return _isPlay2receivedRandom; }
    bool isPendingInviteMatch() const { return _isPendingInviteMatch; }
    bool userAuthenticated() const { return _userAuthenticated; }
    uint32_t ourRandom() const { return _ourRandom; }
    // A round's start sequence (all ready, game begin) is under way and has not started yet.
    bool isStartPending() const { return _startStage != StartStage::Idle; }
    // Seconds from finding the opponent to the first round being sent on its way: a quick match
    // waits, so both players can read whom they meet; an invited player was known already.
    double secondsToFirstRound() const { return _isQuickPlay ? kQuickPlayRandomDelay : 0.0; }
    static constexpr double kQuickPlayRandomDelay = 1.2;
    // Seconds since the round started, on the match's own clock; 0 before the start.
    double roundElapsed() const { return _session.roundTime(); }
    // The current match's phase, clock, liveness and verdict; the play scenes read it.
    const MatchSession& session() const { return _session; }
    // The play field for the position checks; by default the engine's window size.
    void setFieldSize(float width, float height);
    // Records dropped by the checks since creation.
    int droppedRecords() const { return _dropped; }
    // Lobby while there is no match (the session keeps the last round's verdict for the scenes).
    MatchPhase phase() const { return _match ? _session.phase() : MatchPhase::Lobby; }
    // Records read from the peer since creation (those dropped included).
    int handledRecords() const { return _handled; }
    // Records waiting to be read in a later frame.
    size_t queuedRecords() const { return _inbox.size(); }

    // Records from the peer read in one frame, and in one second; more wait for later frames.
    static constexpr int kRecordsPerFrame = 24;
    static constexpr int kRecordsPerSecond = 180;
    // A peer that sends more than this in one second, or leaves more waiting, is flooding: the
    // match ends. An honest round sends a few dozen a second at most.
    static constexpr int kFloodPerSecond = 600;
    static constexpr size_t kMaxQueued = 600;

    // ---- GameMatchDelegate ----
    void matchDidReceiveData(GameMatch& match, const std::vector<uint8_t>& data,
                             const std::string& fromPlayerId) override;
    void matchPlayerDidChangeState(GameMatch& match, const std::string& playerId, PeerState state) override;
    void matchConnectionWithPlayerFailed(GameMatch& match, const std::string& playerId,
                                         const NetError& error) override;
    void matchDidFail(GameMatch& match, const NetError& error) override;
    void matchPlayerWentSilent(GameMatch& match, const std::string& playerId, double silentSeconds) override;

private:
    enum class StartStage
    {
        Idle,
        AllReady,  // again-all-ready sent or received
        BeginSent, // game begin sent or received, game start not yet
    };
    // Drops the current match and its election before a search starts.
    void resetForNewSearch(bool quickPlay);
    struct Timer
    {
        double due;
        uint64_t generation;
        std::function<void()> call;
    };

    void onInvitation(const MatchInvitation& invitation, const std::vector<std::string>& playersToInvite);
    void onInvitationWithdrawn(const std::string& inviterId);
    void invitationRanOut(uint64_t serial);
    void offerRanOut();
    void adoptMatch(std::shared_ptr<GameMatch> match);
    void lookupPlayers();
    void onPhoto(const std::vector<uint8_t>& imageFile);
    void sendRandomNumber();
    void sendOwnScore();
    void tryStartGame();
    bool sendData(const std::vector<uint8_t>& bytes);
    void handleRecord(const MatchRecords::Record& record, const std::string& fromPlayerId);
    // Whether a record of this kind may come from the peer now (its role, the phase).
    bool acceptable(const MatchRecords::Record& record, const char*& why) const;
    void readRecords();
    void startRateWindow(); // a new one-second window once the last one is over
    void drop(size_t bytes, const std::string& why);
    bool beginRound(); // the guard before a game begin goes out
    void withdrawStart(); // a play-again request was withdrawn
    void after(double seconds, std::function<void()> call);
    MatchRecords::Context recordContext() const;
    void postMessage(int kind, const char* reason = nullptr);
    // The match is over: forgotten, its session told, and the scenes told why (kind 10 or 11).
    // `silentSeconds`: how long the peer has been silent (0 when not known).
    void endMatch(int kind, double silentSeconds);
    // The own game over the session asks for, as a record.
    void sendOwnGameOver(const MatchSession::Send& send);

    GameNetwork& _network;
    MatchState& _state;
    RandomSource _random;
    bool _gameCenterAvailable = false;
    bool _userAuthenticated = false;
    bool _isQuickPlay = false;
    std::shared_ptr<GameMatch> _match;
    bool _matchStarted = false;
    bool _lookingUp = false; // a lookup is under way for the current match
    bool _receivedRandom = false;
    bool _isPlay2receivedRandom = false;
    bool _isPendingInviteMatch = false;
    uint32_t _ourRandom = 0;
    uint32_t _justSendType = 0xFFFFFFFFu;
    std::string _playId;
    bool _hasPendingInvite = false;
    bool _inviting = false;        // our invitation waits for its answer
    uint64_t _invitationSerial = 0; // which invitation a running-out timer belongs to
    double _invitationAnswerSeconds = kInvitationAnswerSeconds;
    double _offerDue = -1; // when the invitation offered to the player runs out
    MatchInvitation _pendingInvite;
    std::vector<std::string> _pendingPlayersToInvite;
    std::vector<std::string> _playerIds; // the looked-up players of the current match
    StartStage _startStage = StartStage::Idle;
    bool _selfAskedAgain = false; // our play-again request stands (RETRY, not withdrawn)
    MatchSession _session;

    double _now = 0;
    float _fieldWidth = -1;
    float _fieldHeight = -1;
    uint64_t _generation = 0; // a new search or the end of a match cancels older timers
    std::vector<Timer> _timers;
    int _dropped = 0;
    int _handled = 0;
    struct Received
    {
        std::vector<uint8_t> data;
        std::string from;
    };
    std::deque<Received> _inbox;
    double _windowStart = 0; // the one-second window the counts below belong to
    int _arrivedInWindow = 0;
    int _readInWindow = 0;
    int _droppedLogged = 0; // dropped records logged in this match (the rest only counted)
    int _declinedLogged = 0; // invitations turned down and logged
    bool _scheduled = false;
    // Completions queued with the network check it, so none reaches a destroyed helper.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
