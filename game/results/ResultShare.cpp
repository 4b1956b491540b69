/*
 * Builds and shares a result picture. share() puts a LoadingOverlay on the result layer and,
 * unless a picture from an earlier press is ready, saves two screenshots. It then runs actions on
 * the overlay: composePicture after one delay and sharePicture after another. composePicture lays
 * the screenshots under the title on a white page and saves it as "screenshoot.jpg". sharePicture
 * removes the overlay and hands that file to ShareBridge with a link chosen by language.
 */
#include "game/results/ResultShare.h"

#include "engine/2d/LayerColor.h"
#include "engine/2d/Sprite.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/director/Director.h"
#include "engine/renderer/TextureCache.h"
#include "game/popups/LoadingOverlay.h"
#include "game/state/SingletonState.h"
#include "game/state/VisibleRect.h"
#include "services/ShareBridge.h"

using engine::Point;
using engine::Size;

namespace {

// Chosen in sharePicture by SingletonState::isChinese().
const char* const kShareLinkChinese = "https://example.com/lineheroes/cn";
const char* const kShareLinkOther = "https://example.com/lineheroes";

void composePicture(engine::Node* resultLayer, engine::Node* overlay)
{
    overlay->setVisible(false);
    const Size visible = VisibleRect::getVisibleRect().size;
    const float W = visible.width;
    const float H = visible.height;
    const std::string dir = engine::FileUtils::getInstance()->getWritablePath();
    engine::Sprite* shot1 = engine::Sprite::create(dir + "screenshoot1.jpg");
    engine::Sprite* shot2 = engine::Sprite::create(dir + "screenshoot2.jpg");
    engine::Sprite* title =
        engine::Sprite::createWithSpriteFrameName(SingletonState::isChinese() ? "title_cn.png" : "title_en.png");
    engine::Sprite* line = engine::Sprite::createWithSpriteFrameName("xian.png");
    auto* white = engine::LayerColor::create(engine::Color4B(255, 255, 255, 255));
    resultLayer->addChild(white, 10);
    // Both shots are halved and anchored bottom-left. A screenshot file that fails to load gives a
    // null sprite, which is skipped here and below.
    for (engine::Sprite* shot : {shot1, shot2}) {
        if (!shot)
            continue;
        shot->setScale(0.5f);
        shot->setAnchorPoint(Point(0, 0));
    }
    if (title) {
        title->setPosition(Point(0.5f * W, 0.85f * H));
        white->addChild(title);
    }
    if (line) {
        line->setPosition(Point(0.5f * W, 0.76f * H));
        white->addChild(line);
    }
    if (shot1) {
        // Side by side at 0.15 H: with a 1080-wide screenshot halved to 540, shot2 covers x 0..540
        // and shot1 starts at 540.
        shot1->setPosition(Point(shot1->getContentSize().width * 0.5f, 0.15f * H));
        white->addChild(shot1);
    }
    if (shot2) {
        shot2->setPosition(Point(0, 0.15f * H));
        white->addChild(shot2);
    }
    // The page is saved with its children, then hidden. It stays a child of the result layer.
    SingletonState::getInstance()->saveScreenshot("screenshoot.jpg", white);
    overlay->setVisible(true);
    white->setVisible(false);
}

void sharePicture(engine::Node* overlay, const std::string& text, const std::function<void()>& onShared)
{
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string picture = files->getWritablePath() + "screenshoot.jpg";
    // The overlay goes first, so the busy indicator disappears on every path, including when
    // nothing is shared.
    overlay->removeFromParent();
    // The picture was deleted before it was captured again: sharing whatever is there now
    // would be a stale or a missing one.
    if (!files->isFileExist(picture)) {
        engine::log("ResultShare: the share picture was not written; nothing is shared");
        return;
    }
    // onShared runs only once the file exists, and before the share sheet is called.
    if (onShared)
        onShared();
    ShareBridge::share(text.c_str(), picture.c_str(), SingletonState::isChinese() ? kShareLinkChinese : kShareLinkOther);
}

} // namespace

namespace ResultShare {

void share(engine::Node* resultLayer, bool pictureReady, const Timing& timing, const std::string& text,
           const std::function<void()>& onShared)
{
    LoadingOverlay* overlay = LoadingOverlay::create();
    if (!overlay)
        return;
    // Z order 10, the same as the white page added later.
    resultLayer->addChild(overlay, 10);
    // The overlay is a child of the result layer, so the layer outlives every step run on it.
    auto shareAction =
        engine::CallFuncN::create([text, onShared](engine::Node* o) { sharePicture(o, text, onShared); });
    if (pictureReady) {
        overlay->runAction(shareAction);
        return;
    }
    engine::Director::getInstance()->getTextureCache()->removeUnusedTextures();
    SingletonState* state = SingletonState::getInstance();
    // The overlay stays hidden for both captures, while the result layer is hidden for the first
    // only. So screenshoot1 is the bare play field and screenshoot2 adds the result.
    overlay->setVisible(false);
    resultLayer->setVisible(false);
    state->saveScreenshot("screenshoot1.jpg"); // the play field alone
    resultLayer->setVisible(true);
    state->saveScreenshot("screenshoot2.jpg"); // the play field with the result
    overlay->setVisible(true);
    // The composed picture is shared only after both Timing delays. The sequence ends with the
    // same shareAction used for a ready picture.
    overlay->runAction(engine::Sequence::create(
        engine::DelayTime::create(timing.beforeCompose),
        engine::CallFuncN::create([resultLayer](engine::Node* o) { composePicture(resultLayer, o); }),
        engine::DelayTime::create(timing.beforeShare), shareAction, nullptr));
}

} // namespace ResultShare
