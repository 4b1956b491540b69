#pragma once

#include <string>

#include "engine/2d/Layer.h"

// The result of a single-player round over the frozen play field: the time, the best time,
// a new best stored and reported, the next difficulty announced, and SHARE, RETRY and BACK.
class GameOverLayer : public engine::Layer
{
public:
    static GameOverLayer* create();
    ~GameOverLayer() override;
    bool init() override;
    void onExit() override;

    void initWithTime(double seconds);
    void showCaiPao(engine::Ref* sender);
    void menuCallback(engine::Ref* sender);
    void backToMenu();

    // The best-time key (also the leaderboard category) and achievement mode id of a mode and
    // difficulty; empty for any other mode.
    static std::string bestTimeKey(int mode, int difficulty);
    static std::string achievementModeId(int mode, int difficulty);

    enum Tag
    {
        SHARE = 0,
        RETRY = 1,
        BACK = 2,
    };

    double roundTime = 0;
    bool isShareImageReady = false;
    std::string modeLabel;
    int fireworksCount = 0;

private:
    void fireOneBurst();
    void share();
};
