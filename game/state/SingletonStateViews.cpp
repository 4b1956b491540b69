// The services of the shared state that draw: screenshots, the opponent's notice bubble and the
// achievement board.
#include <cstdio>
#include <vector>

#include "engine/2d/RenderTexture.h"
#include "engine/2d/Scene.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionTransform.h"
#include "engine/2d/text/Label.h"
#include "engine/base/FileUtils.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/achievements/AchievementMgr.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

namespace {
// The clear space between the bubble's text and the screen's edges.
constexpr float kBubblePadding = 24.0f;
} // namespace

void SingletonState::saveScreenshot(const char* fileName, engine::Node* node, const std::function<void(bool)>& done)
{
    if (!fileName) {
        if (done)
            done(false);
        return;
    }
    const Size visible = VisibleRect::getVisibleRect().size;
    engine::RenderTexture* texture = engine::RenderTexture::create(static_cast<int>(visible.width),
                                                                   static_cast<int>(visible.height));
    engine::Node* target = node ? node : engine::Director::getInstance()->getRunningScene();
    if (!texture || !target) {
        if (done)
            done(false);
        return;
    }
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string path = files->getWritablePath() + fileName;
    std::remove(path.c_str());

    const Point anchor = target->getAnchorPoint();
    texture->begin();
    target->setAnchorPoint(Point(0, 0));
    target->visit();
    texture->end();
    texture->saveToFile(fileName, [done](engine::RenderTexture*, const std::string&, bool written) {
        if (done)
            done(written);
    });
    target->setAnchorPoint(anchor);
}

void SingletonState::showMessagebyPlayer(const char* text, float yOffset, engine::Node* parent)
{
    showBubble(text, yOffset, parent, true);
}

void SingletonState::showNotice(const char* text, float yOffset, engine::Node* parent)
{
    showBubble(text, yOffset, parent, false);
}

void SingletonState::showBubble(const char* text, float yOffset, engine::Node* parent, bool fromPlayer)
{
    if (!parent)
        return;
    playEffect("getMessage.mp3");
    const float W = VisibleRect::getVisibleRect().size.width;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    // However fast messages come, only a few bubbles are alive at once: the oldest goes first.
    std::vector<engine::Node*> shown;
    for (engine::Node* child : parent->getChildren()) {
        if (child->getTag() == kMessageBubbleTag)
            shown.push_back(child);
    }
    for (size_t i = 0; i + kMaxMessageBubbles <= shown.size(); ++i)
        shown[i]->removeFromParent();
    auto* bubble = engine::extension::Scale9Sprite::create("black.png", engine::Rect(0, 0, W, 120));
    if (!bubble)
        return;
    parent->addChild(bubble, 10, kMessageBubbleTag);
    bubble->setPosition(Point(center.x, top.y + bubble->getContentSize().height));

    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string photo = files->getWritablePath() + "otherplayerPhoto.jpg";
    bool hasPhoto = false;
    if (fromPlayer && files->isFileExist(photo)) {
        if (engine::Sprite* picture = engine::Sprite::create(photo)) {
            picture->setScale(120 / picture->getContentSize().height);
            picture->setPosition(Point(60, 60));
            bubble->addChild(picture);
            hasPhoto = true;
        }
    }
    const std::string name = engine::UserDefault::getInstance()->getStringForKey("OtherPlayNameStr", std::string());
    // A notice of the game's own (the match ended, the connection broke) is nobody's words.
    const std::string line =
        fromPlayer ? engine::StringUtils::format("%s: %s", name.c_str(), text ? text : "") : std::string(text ? text : "");
    // The text keeps clear of the screen's edges (and of the photo).
    const float textLeft = hasPhoto ? 132 : kBubblePadding;
    engine::Label* label = engine::Label::createWithSystemFont(line, "ArialRoundedMTBold", 38,
                                                               Size(W - textLeft - kBubblePadding, 120),
                                                               engine::TextHAlignment::LEFT, engine::TextVAlignment::CENTER);
    if (label) {
        label->setColor(engine::Color3B::WHITE);
        label->setAnchorPoint(Point(0, 0.5f));
        label->setPosition(Point(textLeft, 60));
        bubble->addChild(label, 9);
    }
    bubble->runAction(engine::Sequence::create(engine::MoveTo::create(0.5f, Point(center.x, top.y - 60 - yOffset)),
                                               engine::DelayTime::create(3.5f),
                                               engine::MoveTo::create(0.5f, Point(center.x, top.y + 60)),
                                               engine::CallFuncN::create([](engine::Node* n) { n->removeFromParent(); }),
                                               nullptr));
}

void SingletonState::showAchievements()
{
    AchievementMgr::getInstance()->showBoard();
}
