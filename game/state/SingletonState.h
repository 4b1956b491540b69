#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/base/Ref.h"

namespace engine {
class Action;
class Node;
} // namespace engine

// The state every screen shares (mode, difficulty, sound switch, online-match flags and
// counters, the random-mix heroes, the pending reward) and the small services many screens
// need. Main thread only.
class SingletonState : public engine::Ref
{
public:
    struct KTUserInfo
    {
        std::string name;
        std::string score;
        int64_t rank = 0;
    };
    struct KTLeaderboardInfo
    {
        std::string title;
        std::vector<KTUserInfo> users;
        // Players on the whole board; 0 when only the rows are known.
        int64_t total = 0;
    };

    // Created on first use, never destroyed (tests may drop it with destroyInstance).
    static SingletonState* getInstance();
    static void destroyInstance();

    // Online survive: 2..6 at random; online classic: 4 or 6; other modes unchanged.
    int pickMatchDifficulty();
    void toggleSound();
    // The effect's id, or 0 (and nothing played) with the sound off.
    unsigned int playEffect(const char* file);
    // Renders the node (the running scene when null) into fileName in the writable directory
    // when the frame is drawn. The old file is deleted first, so a failed capture never leaves
    // a stale picture behind; `done` (optional) learns whether the new file was written.
    void saveScreenshot(const char* fileName, engine::Node* node = nullptr,
                        const std::function<void(bool written)>& done = nullptr);
    // Where a message bubble slides in from and rests.
    enum class BubbleEdge
    {
        Top,
        Bottom,
    };
    // A message bubble from the top edge (or the bottom one), tagged kMessageBubbleTag; at most
    // kMaxMessageBubbles are alive on one parent. Only the opponent's own words (chat) carry
    // the opponent's name; the game's notices speak for themselves. A long text is set smaller;
    // when even the smallest size does not fit, the bubble grows up to `strip` (the height it may
    // take from its edge; 0 or less: kMessageBubbleHeight), and what does not fit that ends with
    // "…". One bubble a frame is laid out on a parent; more wait for the next frames, the newest
    // few of them (BubbleQueue).
    void showMessagebyPlayer(const char* text, float yOffset, engine::Node* parent, bool fromOpponent = false,
                             BubbleEdge edge = BubbleEdge::Top, float strip = 0);
    static constexpr float kMessageBubbleHeight = 120.0f;
    // The text a bubble `strip` high shows of `line` at `textWidth`, and its size: the whole line at
    // bubbleFontSize when that fits the strip, else as much of it as fits at the smallest size,
    // ended with "…".
    static std::string bubbleText(const std::string& line, float textWidth, float strip, float* fontSize);
    // The same bubble for a notice of the game's own: no name before it, no photo.
    void showNotice(const char* text, float yOffset, engine::Node* parent);
    static constexpr int kMessageBubbleTag = 7301;
    // Takes away the bubbles on `parent` that read `text` (a notice that a screen now says itself).
    static void dropBubbles(engine::Node* parent, const std::string& text);
    // The font size of a bubble's text `line` at `textWidth`: the largest of the sizes from 38
    // down by 2 at which it fits the bubble's height, else the smallest (22).
    static float bubbleFontSize(const std::string& line, float textWidth);
    static constexpr size_t kMaxMessageBubbles = 3;
    // The hero's run cycle from the frames name_00.png ... (forever == 1 repeats it).
    engine::Action* createFrameAnimation(const char* name, int frameCount, int forever, float delay);
    // Whether the link was handed to the browser.
    bool openURL(const char* url);
    bool isModeUnlocked(int mode, int difficulty);
    // The best time in seconds stored under key, or 0 when there is none. A stored value no round
    // can have (not a number, below 0 or above kMaxBestSeconds) is dropped from the settings and
    // logged, so it neither shows nor stands in the way of a real best.
    static double storedBestTime(const char* key);
    static constexpr double kMaxBestSeconds = 24 * 60 * 60;
    void showAd(int type, bool force);
    static bool isChinese();
    void showAchievements();
    // Whether the title's leaderboard button also opens the game's own leaderboard screen: when
    // the game network keeps score lists to fill it.
    bool useLocalLeaderboard() const;

    // Whether this device is an iPad; the desktop answers no, like a phone.
    static bool isPad() { return false; }

    bool isSoundOn = true;
    bool isPlayer1 = false;
    bool player1Won = false;
    bool isChinaRegion = true;
    bool peerWantsAgain = false;
    bool selfWantsAgain = false;
    int opponentHero = 1;
    int opponentWins = 0;
    int opponentLosses = 0;
    // The opponent's counts above are those it told as the match began (or after the round
    // before): the result of the round now played is not in them yet.
    bool opponentScoreBeforeRound = false;
    int backPressCount = 0;
    int interstitialTurn = 0;
    int mode = -1;
    // Some paths (going online straight after launch) read it before any screen writes it.
    int difficulty = 2;
    int pendingReward = -1;
    std::vector<int> mixHeroes;
    engine::Node* leaderboardPage = nullptr;
    std::map<std::string, KTLeaderboardInfo> leaderboardCache;
    std::map<std::string, KTLeaderboardInfo> leaderboardFriendsCache;

private:
    SingletonState();
    void showBubble(engine::Node* parent, const std::string& text, float yOffset, bool fromOpponent, BubbleEdge edge,
                    float strip);
};
