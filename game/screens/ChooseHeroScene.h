#pragma once

#include <vector>

#include "engine/2d/Layer.h"
#include "engine/2d/Sprite.h"
#include "engine/base/Geometry.h"
#include "engine/base/Vector.h"
#include "game/screens/HeroRows.h"

namespace engine {
class Event;
class Scene;
class Touch;
namespace extension {
class Scale9Sprite;
}
} // namespace engine

// The hero choice before a single-player round: heroes 1..8 in rows of two (left 1..4, right
// 5..8, flipped), the chosen one jumping; in classic a bottom row deals a random mix, one hero
// per line. A hero not yet available opens the offer that makes it available. START opens the
// round, BACK the title.
class ChooseHeroScene : public engine::Layer
{
public:
    static constexpr int BACK = 0;
    static constexpr int START = 1;
    static constexpr int kMixNoticeTag = 101;
    static constexpr int kJumpActionTag = HeroRows::kJumpActionTag;

    static engine::Scene* createScene();
    static ChooseHeroScene* create();
    ChooseHeroScene();
    ~ChooseHeroScene() override;
    bool init() override;

    void buildStage();
    void menuCallback(engine::Ref* sender);
    // Makes that hero (1..8) the jumping one; -1 stops every hero.
    void ChooseHero(int number);
    void MixHeroJump(bool on);
    void buildRandomMix(float rowY);
    // A reward was granted: the scene is rebuilt to show the heroes it made available.
    void checkHeroUnlock(engine::Ref* payload);
    void onTouchesBegan(const std::vector<engine::Touch*>& touches, engine::Event* event);

    // Whether a hero number can be chosen now.
    static bool isHeroAvailable(int number);
    // The heroes a deal of n draws from, padded with 1 and 5 while short.
    static std::vector<int> mixPool(int n);

    int getRowCount() const { return rowCount; }
    float getRowY(int k) const { return rowY[k]; }
    engine::Node* getSeparator() const;
    const engine::Vector<engine::Sprite*>& getMixSprites() const { return mixSprites; }

private:
    engine::Size visibleSize;
    engine::extension::Scale9Sprite* separator = nullptr;
    int rowCount = 4;
    float rowY[6] = {};
    engine::Vector<engine::Sprite*> mixSprites;
};
