#pragma once

#include <functional>
#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Geometry.h"
#include "engine/base/Vector.h"
#include "game/PlayField.h"

namespace engine {
class Event;
class Label;
class Scene;
class Touch;
} // namespace engine

class HeroMode;

// The play field of a survive round, single player (mode 2) or online (mode 100): n lines but
// one hero a player, blocks and walls as tall as a band streaming in on every line. A tap in the
// hero's own band makes it jump, a tap in another band moves it there; touching any block ends
// the round. The first two single-player rounds open with a short tutorial.
class SurviveModeScene : public engine::Layer
{
public:
    static engine::Scene* createScene();
    static SurviveModeScene* create();

    SurviveModeScene();
    ~SurviveModeScene() override;
    bool init() override;

    void buildStage();
    void update(float dt) override;
    // Blocks are nine-slice sprites, held as nodes. A new block may become a wall.
    engine::Node* createBlockSprite(const engine::Point& at);
    engine::Node* addBlock(float x, float y, int line);
    void generateBlocks();
    void moveBlocks();
    bool touchInHeroIndex(engine::Sprite* hero, int line);
    void JumpToUpAndDown(engine::Sprite* hero, int line, bool down);
    void checkHit();
    // Whether a block of any line holds one of the hero's test points.
    bool heroTouchesBlock(int heroIndex) const;
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);
    void showHelp();

    // Online handlers; payloads are dictionaries of strings from the match protocol.
    void onMatchStart(engine::Ref* payload);
    void onMatchAddBlock(engine::Ref* payload);
    void onMatchPlayJump(engine::Ref* payload);
    void onMatchJumpToLine(engine::Ref* payload);
    void onMatchGameOver(engine::Ref* payload);
    void MatchMessage(engine::Ref* payload);
    void onToBackground(engine::Ref* payload);

    // What the tests and the result read.
    int getLineCount() const { return lineCount; }
    bool isRoundOver() const { return isOver; }
    double getElapsed() const { return elapsed; }
    float getLineY(int k) const { return lineY[k]; }
    float getBlockGap(int k) const { return blockGap[k]; }
    int getTutorialStep() const { return tutorialStep; }
    int getTutorialLine() const { return tutorialLine; }
    const engine::Vector<engine::Sprite*>& getHeroes() const { return heroes; }
    const engine::Vector<engine::Node*>& getBlocks(int line) const { return lineBlocks[line]; }
    static HeroMode* heroMode(engine::Sprite* hero);

    static constexpr int kStandingTag = PlayField::kStandingTag;
    static constexpr int kMovingTag = PlayField::kJumpingTag;
    static constexpr int kMoveActionTag = PlayField::kJumpActionTag;
    static constexpr int kResultTag = PlayField::kResultTag;
    static constexpr int kRingTag = 102;
    static constexpr int kHelpTextTag = 103;

protected:
    bool isSinglePlayer() const { return gameMode != 100; }
    bool isOwnHero(engine::Sprite* hero) const;
    // Walls standing within 0.3 W of the point's x, on lines more than 20 away from its y.
    int countWallsNear(const engine::Point& at) const;
    // Received geometry a block may have: finite, sized, and within reach of the field.
    bool isInField(float x, float y, float w, float h) const;
    void endRound();
    // The tutorial text of the ring, looked up by key.
    void sayHelp(const char* key);
    // A tutorial step change `delay` seconds on, and optionally a second one `laterDelay` after
    // it; one change is pending at a time.
    void afterHelp(float delay, const std::function<void()>& next, float laterDelay = 0,
                   const std::function<void()>& later = nullptr);

    int tutorialStep = -1;
    int tutorialLine = 0;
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
    int gameMode = 2;
};
