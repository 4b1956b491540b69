#pragma once

#include <string>

#include "engine/2d/Layer.h"
#include "engine/widgets/EditBox.h"

namespace engine {
class Label;
class Sprite;
} // namespace engine

class LoadingOverlay;

// The result of an online round over the frozen play field: the time and a new best, both
// heroes as winner and loser with their names and win/loss counts, a chat line to the opponent,
// and the play-again handshake after which the host starts a new round for both.
class MatchOverLayer : public engine::Layer, public engine::extension::EditBoxDelegate
{
public:
    static MatchOverLayer* create();
    MatchOverLayer();
    ~MatchOverLayer() override;
    bool init() override;
    void onExit() override;

    void initWithTime(double seconds);
    // The round ended because this game's own connection broke: no time, no win or loss, no
    // score; the notice and BACK only.
    void initWithoutResult();
    // Whether the layer shows a decided round (initWithTime) rather than a broken connection.
    bool hasResult() const { return !noResult; }
    void showCaiPao();
    void showWinLose();
    void createChatBox();
    void menuCallback(engine::Ref* sender);
    // Match status and chat events; the payload's "MessageType" is a decimal text.
    void MatchMessage(engine::Ref* payload);
    void onMatchReady(engine::Ref* payload);
    void onCloseRestRemind(engine::Ref* payload);

    // ---- EditBoxDelegate ----
    void editBoxEditingDidBegin(engine::extension::EditBox* editBox) override;
    void editBoxEditingDidEnd(engine::extension::EditBox* editBox) override;
    void editBoxTextChanged(engine::extension::EditBox* editBox, const std::string& text) override;
    void editBoxReturn(engine::extension::EditBox* editBox) override;

    // The best-time key (also the leaderboard category) and the title key of an online mode and
    // difficulty; empty for any other combination.
    static std::string bestTimeKey(int mode, int difficulty);
    static std::string titleKey(int mode, int difficulty);

    enum Tag
    {
        SHARE = 0,
        RETRY = 1,
        BACK = 2,
        OPPONENT_COUNTS = 5,
        WAIT_PANEL = 9999,
    };

    // What the tests read.
    engine::Sprite* getOwnHero() const { return ownHero; }
    engine::Sprite* getOpponentHero() const { return opponentHero; }
    LoadingOverlay* getWaitPanel() const;
    bool isStartPending() const { return startPending; }
    bool isRoundStarted() const { return roundStarted; }

    engine::Size visibleSize;
    double roundTime = 0;
    engine::extension::EditBox* chatBox = nullptr;
    int fireworksCount = 0;
    bool isShareImageReady = false;
    std::string modeLabel;
    bool isEditing = false;
    // The height a chat bubble may take from the bottom edge: up to the lowest of the chat box
    // and the buttons, with kBubbleGap between.
    float bubbleStrip() const;
    static constexpr float kBubbleGap = 6.0f;

private:
    void fireOneBurst();
    // A notice of the game's own (not the opponent's words).
    void notice(const std::string& text);
    bool noResult = false;
    void askToPlayAgain();
    void leave();
    void share();
    // Kind 5: the peer's request (or this device's own, posted locally).
    void onPlayAgainRequest();
    // The host's step 1.2 s after all-ready: the new round, if both still want it.
    void startStep();
    void startRound();
    // A notice, or the opponent's chat (with its name) when fromOpponent.
    void bubble(const std::string& text, bool fromOpponent = false);
    // The wait panel's status shows the opponent is ready, and its cancel button goes.
    void showBothReady(LoadingOverlay* panel);

    engine::Sprite* ownHero = nullptr;
    engine::Sprite* opponentHero = nullptr;
    // The host's start step is on its way; a second all-ready meanwhile would start two rounds.
    bool startPending = false;
    // This layer replaced the scene with a new round: at most once.
    bool roundStarted = false;
    // The peer left the match: there is nobody to play again with.
    bool peerLeft = false;
    // ... because this game's own connection broke (not the peer's leaving).
    bool connectionLost = false;
    // The chat box back to its place under the buttons (a wait for the peer raised it).
    void lowerChatBox(bool animated);
    bool observesMessages = true;
};
