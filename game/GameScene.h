#pragma once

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

// The play field of a classic round, single player (mode 1) or online (mode 0): n lines with a
// hero on each, black blocks streaming in, a tap in a hero's band makes it jump, and a hit ends
// the round after the survived time has been counted.
class GameScene : public engine::Layer
{
public:
    static engine::Scene* createScene();
    static GameScene* create();

    GameScene();
    ~GameScene() override;
    bool init() override;

    void buildStage();
    void update(float dt) override;
    bool touchInHeroIndex(int line);
    // Blocks are nine-slice sprites, held as nodes.
    engine::Node* addBlock(float x, float y, int line);
    engine::Node* createBlockSprite();
    void generateBlocks();
    void generateBlocksReverse();
    void moveBlocks();
    void checkHit();
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);

    // Online handlers; payloads are dictionaries of strings from the match protocol.
    void onMatchStart(engine::Ref* payload);
    void onMatchAddBlock(engine::Ref* payload);
    void onMatchPlayJump(engine::Ref* payload);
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

    static constexpr int kStandingTag = PlayField::kStandingTag;
    static constexpr int kJumpingTag = PlayField::kJumpingTag;
    static constexpr int kJumpActionTag = PlayField::kJumpActionTag;
    static constexpr int kResultTag = PlayField::kResultTag;

protected:
    // Whether line k belongs to this device (always in single player).
    bool isOwnLine(int k) const;
    // The hero id on line k for random mix, else the chosen hero.
    int heroIdForLine(int k) const;
    void endRound();
    bool isSinglePlayer() const;

    int lineCount = 0;
    bool isOver = false;
    bool isResultShown = false;
    bool isReverseRun = false;
    int heroId = 0;
    engine::Label* timeLabel = nullptr;
    engine::Rect visibleRect;
    engine::Size heroSizes[6];
    float lineY[7] = {};
    float blockGap[6] = {};
    double elapsed = 0;
    engine::Vector<engine::Sprite*> heroes;
    engine::Vector<engine::Node*> lineBlocks[6];
    bool mixHeroesOn = false;
    int gameMode = 1;
};
