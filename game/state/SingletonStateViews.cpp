// The services of the shared state that draw: screenshots, the opponent's notice bubble and the
// achievement board.
#include <algorithm>
#include <cmath>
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
#include "engine/base/FittedText.h"
#include "engine/base/StringUtils.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/widgets/Scale9Sprite.h"
#include "game/achievements/AchievementMgr.h"
#include "game/state/BubbleQueue.h"
#include "game/state/PlayerNames.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"

using engine::Point;
using engine::Size;

namespace {
// The clear space between the bubble's text and the screen's edges.
constexpr float kBubblePadding = 24.0f;
// The clear space above and below the bubble's text.
constexpr float kBubbleTextMargin = 8.0f;
constexpr float kBubbleFontSize = 38.0f;
// Still easy to read on a phone held at arm's length.
constexpr float kBubbleSmallestFontSize = 22.0f;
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

void SingletonState::showNotice(const char* text, float yOffset, engine::Node* parent)
{
    showMessagebyPlayer(text, yOffset, parent, false);
}

void SingletonState::showMessagebyPlayer(const char* text, float yOffset, engine::Node* parent, bool fromOpponent,
                                         BubbleEdge edge, float strip)
{
    BubbleQueue* queue = BubbleQueue::on(parent, [](engine::Node* on, const BubbleQueue::Bubble& bubble) {
        SingletonState::getInstance()->showBubble(on, bubble.text, bubble.yOffset, bubble.fromOpponent,
                                                  bubble.fromTop ? BubbleEdge::Top : BubbleEdge::Bottom, bubble.strip);
    });
    if (queue)
        queue->add(BubbleQueue::Bubble{text ? text : "", yOffset, fromOpponent, edge == BubbleEdge::Top, strip});
}

namespace {

float textHeight(const std::string& line, float size, float textWidth)
{
    return engine::Label::measureSystemFont(line, "ArialRoundedMTBold", size, Size(textWidth, 0)).height;
}

// The largest of the sizes from kBubbleFontSize down by 2 at which `line` is at most `room` high,
// else the smallest. Measured, not drawn: only the size chosen is drawn, once.
float fittingFontSize(const std::string& line, float textWidth, float room)
{
    // The text's height shrinks about as the square of its size, which gives the first size to try.
    const float tallest = textHeight(line, kBubbleFontSize, textWidth);
    if (tallest <= room)
        return kBubbleFontSize;
    float size = kBubbleFontSize;
    if (tallest > 0) {
        const float guess = kBubbleFontSize * std::sqrt(std::max(room, 0.0f) / tallest);
        size = std::max(kBubbleSmallestFontSize, kBubbleFontSize - 2 * std::floor((kBubbleFontSize - guess) / 2));
    }
    // From there on the sizes of the search, each 2 smaller.
    while (size > kBubbleSmallestFontSize && textHeight(line, size, textWidth) > room)
        size -= 2;
    while (size + 2 <= kBubbleFontSize && textHeight(line, size + 2, textWidth) <= room)
        size += 2;
    return size;
}

} // namespace

float SingletonState::bubbleFontSize(const std::string& line, float textWidth)
{
    return fittingFontSize(line, textWidth, kMessageBubbleHeight - 2 * kBubbleTextMargin);
}

std::string SingletonState::bubbleText(const std::string& line, float textWidth, float strip, float* fontSize)
{
    if (strip <= 0)
        strip = kMessageBubbleHeight;
    // The size is chosen for a bubble of the usual height; a text too long even at the smallest
    // size grows the bubble, up to the strip.
    const float usualRoom = std::min(kMessageBubbleHeight, strip) - 2 * kBubbleTextMargin;
    const float room = strip - 2 * kBubbleTextMargin;
    float size = fittingFontSize(line, textWidth, usualRoom);
    *fontSize = size;
    if (size > kBubbleSmallestFontSize || textHeight(line, size, textWidth) <= room)
        return line;
    // The longest start of the text that fits with its "…", some ten measures for the longest chat.
    return engine::FittedText::shortened(line, [&](const std::string& shown) { return textHeight(shown, size, textWidth) <= room; });
}

void SingletonState::showBubble(engine::Node* parent, const std::string& text, float yOffset, bool fromOpponent,
                                BubbleEdge edge, float strip)
{
    if (!parent)
        return;
    playEffect("getMessage.mp3");
    const float W = VisibleRect::getVisibleRect().size.width;
    const Point center = VisibleRect::center();
    const Point top = VisibleRect::top();
    const Point bottom = VisibleRect::bottom();
    // Only a few bubbles are alive at once: the oldest goes first.
    std::vector<engine::Node*> shown;
    for (engine::Node* child : parent->getChildren()) {
        if (child->getTag() == kMessageBubbleTag)
            shown.push_back(child);
    }
    for (size_t i = 0; i + kMaxMessageBubbles <= shown.size(); ++i)
        shown[i]->removeFromParent();

    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string photoPath = files->getWritablePath() + "otherplayerPhoto.jpg";
    engine::Sprite* photo = nullptr;
    if (fromOpponent && files->isFileExist(photoPath))
        photo = engine::Sprite::create(photoPath);

    std::string line = text;
    if (fromOpponent) {
        const std::string name =
            PlayerNames::shown(engine::UserDefault::getInstance()->getStringForKey("OtherPlayNameStr", std::string()));
        line = name + ": " + line;
    }
    // The text keeps clear of the screen's edges (and of the photo). A long text is set smaller
    // until it fits the bubble whole; below the smallest size the bubble grows, up to its strip,
    // and what does not fit that ends with "…".
    if (strip <= 0)
        strip = kMessageBubbleHeight;
    const float textLeft = photo ? 132 : kBubblePadding;
    const float textWidth = W - textLeft - kBubblePadding;
    float fontSize = kBubbleFontSize;
    const std::string shownLine = bubbleText(line, textWidth, strip, &fontSize);
    engine::Label* label =
        engine::Label::createWithSystemFont(shownLine, "ArialRoundedMTBold", fontSize, Size(textWidth, 0),
                                            engine::TextHAlignment::LEFT, engine::TextVAlignment::CENTER);
    const float shownHeight = label ? label->getContentSize().height : 0.0f;
    const float height =
        std::min(strip, std::max(std::min(kMessageBubbleHeight, strip), shownHeight + 2 * kBubbleTextMargin));

    auto* bubble = engine::extension::Scale9Sprite::create("black.png", engine::Rect(0, 0, W, height));
    if (!bubble)
        return;
    bubble->setPreferredSize(Size(W, height));
    parent->addChild(bubble, 10, kMessageBubbleTag);
    if (photo) {
        photo->setScale(std::min(kMessageBubbleHeight, height) / photo->getContentSize().height);
        photo->setPosition(Point(60, height / 2));
        bubble->addChild(photo);
    }
    if (label) {
        label->setColor(engine::Color3B::WHITE);
        label->setAnchorPoint(Point(0, 0.5f));
        label->setPosition(Point(textLeft, height / 2));
        bubble->addChild(label, 9);
    }
    // In from beyond its edge, a while at rest, and out the same way.
    const bool fromTop = edge == BubbleEdge::Top;
    const float outside = fromTop ? top.y + height : bottom.y - height;
    const float rest = fromTop ? top.y - height / 2 - yOffset : bottom.y + height / 2 + yOffset;
    bubble->setPosition(Point(center.x, outside));
    bubble->runAction(engine::Sequence::create(engine::MoveTo::create(0.5f, Point(center.x, rest)),
                                               engine::DelayTime::create(3.5f),
                                               engine::MoveTo::create(0.5f, Point(center.x, outside)),
                                               engine::CallFuncN::create([](engine::Node* n) { n->removeFromParent(); }),
                                               nullptr));
}

void SingletonState::dropBubbles(engine::Node* parent, const std::string& text)
{
    if (!parent)
        return;
    std::vector<engine::Node*> reading;
    for (engine::Node* child : parent->getChildren()) {
        if (child->getTag() != kMessageBubbleTag)
            continue;
        for (engine::Node* inner : child->getChildren()) {
            auto* label = dynamic_cast<engine::Label*>(inner);
            if (label && label->getString() == text)
                reading.push_back(child);
        }
    }
    for (engine::Node* bubble : reading)
        bubble->removeFromParent();
}

void SingletonState::showAchievements()
{
    AchievementMgr::getInstance()->showBoard();
}
