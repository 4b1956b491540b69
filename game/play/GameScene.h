#pragma once

#include <vector>

#include "game/play/PlayScene.h"

namespace engine {
class Event;
class Touch;
} // namespace engine

// The play field of a classic round, single player (mode 1) or online (mode 0): n lines with a
// hero on each, black blocks streaming in, a tap in a hero's band makes it jump, and a hit ends
// the round after the survived time has been counted.
class GameScene : public PlayScene
{
public:
    static engine::Scene* createScene() { return sceneWith<GameScene>(); }
    static GameScene* create() { return createRun<GameScene>(); }

    GameScene();

    void buildStage() override;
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

    // Online handlers of the classic run; payloads are dictionaries of strings from the match
    // protocol.
    void onMatchAddBlock(engine::Ref* payload);
    void onMatchPlayJump(engine::Ref* payload);

protected:
    // Whether line k belongs to this device (always in single player).
    bool isOwnLine(int k) const;
    // The hero id on line k for random mix, else the chosen hero.
    int heroIdForLine(int k) const;

    bool isReverseRun = false;
    bool mixHeroesOn = false;
};
