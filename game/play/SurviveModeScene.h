#pragma once

#include <functional>
#include <vector>

#include "game/play/PlayScene.h"

namespace engine {
class Event;
class Touch;
} // namespace engine

class HeroMode;

// The play field of a survive round, single player (mode 2) or online (mode 100): n lines but
// one hero a player, blocks and walls as tall as a band streaming in on every line. A tap in the
// hero's own band makes it jump, a tap in another band moves it there; touching any block ends
// the round. The first two single-player rounds open with a short tutorial.
class SurviveModeScene : public PlayScene
{
public:
    // A round as the whole scene, for the screens that start one.
    static engine::Scene* createScene() { return sceneWith<SurviveModeScene>(); }
    SurviveModeScene();
    static SurviveModeScene* create() { return createRun<SurviveModeScene>(); }

    void update(float dt) override;
    void buildStage() override;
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

    // Online handlers of the survive run; payloads are dictionaries of strings from the match
    // protocol.
    void onMatchAddBlock(engine::Ref* payload);
    void onMatchPlayJump(engine::Ref* payload);
    void onMatchJumpToLine(engine::Ref* payload);

    // What the tests read.
    float getBlockGap(int k) const { return blockGap[k]; }
    int getTutorialStep() const { return tutorialStep; }
    int getTutorialLine() const { return tutorialLine; }
    static HeroMode* heroMode(engine::Sprite* hero);

    static constexpr int kMovingTag = PlayField::kJumpingTag;
    static constexpr int kMoveActionTag = PlayField::kJumpActionTag;
    static constexpr int kRingTag = 102;
    static constexpr int kHelpTextTag = 103;

protected:
    bool isOwnHero(engine::Sprite* hero) const;
    // Walls standing within 0.3 W of the point's x, on lines more than 20 away from its y.
    int countWallsNear(const engine::Point& at) const;
    // Received geometry a block may have: finite, sized, and within reach of the field.
    bool isInField(float x, float y, float w, float h) const;
    // The tutorial text of the ring, looked up by key.
    void sayHelp(const char* key);
    // The tutorial's text beside its ring, whole on screen.
    void placeHelpText();
    // A tutorial step change `delay` seconds on, and optionally a second one `laterDelay` after
    // it; one change is pending at a time.
    void afterHelp(float delay, const std::function<void()>& next, float laterDelay = 0,
                   const std::function<void()>& later = nullptr);

    int tutorialStep = -1;
    int tutorialLine = 0;
};
