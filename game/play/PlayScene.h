#pragma once

#include <string>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/base/AutoreleaseCreate.h"
#include "engine/base/Geometry.h"
#include "engine/base/NotificationCenter.h"
#include "engine/base/Vector.h"
#include "game/play/PlayField.h"
#include "game/screens/SceneWith.h"
#include "services/net/MatchSession.h"

namespace engine {
class Label;
}

// What the classic and the survive run have in common: n lines, heroes, blocks streaming in,
// the time survived, the hit that ends the round, and the ways an online round ends.
class PlayScene : public engine::Layer
{
public:
    // Online handlers both runs share; payloads are dictionaries of strings from the match
    // protocol.
    void onMatchStart(engine::Ref* payload);
    void onMatchGameOver(engine::Ref* payload);
    void MatchMessage(engine::Ref* payload);
    void onToBackground(engine::Ref* payload);

    // What the tests and the result read.
    int getLineCount() const { return lineCount; }
    bool isRoundOver() const { return isOver; }
    double getElapsed() const { return elapsed; }
    float getLineY(int k) const { return lineY[k]; }
    const engine::Vector<engine::Sprite*>& getHeroes() const { return heroes; }
    const engine::Vector<engine::Node*>& getBlocks(int line) const { return lineBlocks[line]; }
    // The match this online round belongs to, which decides how it ends; null alone, or with no
    // game network.
    const MatchSession* match() const;

    static constexpr int kStandingTag = PlayField::kStandingTag;
    static constexpr int kJumpingTag = PlayField::kJumpingTag;
    static constexpr int kJumpActionTag = PlayField::kJumpActionTag;
    static constexpr int kResultTag = PlayField::kResultTag;

protected:
    // `onlineMode` is the mode number of this run's online match, any other mode plays alone;
    // `event` names the round for analytics.
    PlayScene(int onlineMode, const char* event);
    ~PlayScene() override;

    // The layer on its white field, then the run's own stage.
    bool init() override;
    virtual void buildStage() = 0;

    template <class Run>
    static Run* createRun()
    {
        auto* layer = new Run();
        return engine::autoreleaseIfInitialised(layer, layer->init());
    }

    bool isSinglePlayer() const { return gameMode != onlineMode; }
    // A further match notification for this scene (online only); removed with the scene.
    void observeMatch(const char* name, engine::SEL_CallFuncO handler);
    // A new block at (x, y) on the line, standing on y, filed as the line's newest; null (and the
    // block dropped) for a line that does not exist.
    engine::Node* fileBlock(engine::Node* block, float x, float y, int line);
    // The hit on one of the player's heroes: the round is over, its result comes 0.8 s later.
    void crash(engine::Sprite* hero);
    // The end of the round, 0.8 s after the hit: the result alone, or online the verdict once
    // the peer's record has settled it.
    void endRound();
    // A block from the peer is taken only by the guest, only while its round runs.
    bool takesPeerBlocks() const;
    // The frame's time: the round's own alone, the match's online.
    void advanceTime(float dt);

    int lineCount = 0;
    bool isOver = false;
    bool isResultShown = false;
    int heroId = 0;
    engine::Label* timeLabel = nullptr;
    engine::Rect visibleRect;
    engine::Size heroSizes[6];
    float lineY[7] = {};
    float blockGap[6] = {};
    double elapsed = 0;
    engine::Vector<engine::Sprite*> heroes;
    engine::Vector<engine::Node*> lineBlocks[6];
    int gameMode = -1;
    // The online round has started (the countdown is over).
    bool roundStarted = false;

private:
    // The result, once the match has decided it and it may be shown.
    void showVerdict();
    // Looks again for the match's verdict while the result is due.
    void waitForVerdict(float dt);
    // The round stops under the player without a hit of its own (the peer's record, the peer
    // gone, the own connection broken).
    void stopRound();
    void showMatchResult(double seconds);

    // The result may be shown: the explosion's 0.8 s are over, or the round stopped without one.
    bool resultDue = false;

    int onlineMode;
    const char* analyticsEvent;
    std::vector<std::string> observed;
};
