/*
 * Implements the shared state singleton and its services. These are sound-gated effects, frame
 * animations, opening URLs, checking mode unlocks against stored best times, and ad rotation. The
 * sound flag is read in the constructor and written by toggleSound through UserDefault. Unlock
 * checks go through storedBestTime, which also removes out-of-range values from the settings. The
 * interstitial branch of showAd keeps its rotation in interstitialTurn across calls and clears
 * backPressCount.
 */
#include "game/state/SingletonState.h"

#include <cstdio>

#include "engine/2d/Animation.h"
#include "engine/2d/SpriteFrameCache.h"
#include "engine/2d/actions/ActionAnimate.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/audio/SimpleAudioEngine.h"
#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/base/Vector.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlatformServices.h"
#include "game/play/GameRandom.h"
#include "services/AdBridge.h"
#include "services/GameCenterBridge.h"

namespace {
SingletonState* s_instance = nullptr;
} // namespace

SingletonState* SingletonState::getInstance()
{
    if (!s_instance)
        s_instance = new SingletonState();
    return s_instance;
}

void SingletonState::destroyInstance()
{
    // Drops the instance's reference and clears the pointer, so the next getInstance makes a fresh
    // state.
    if (s_instance)
        s_instance->release();
    s_instance = nullptr;
}

SingletonState::SingletonState()
{
    // Stored inverted: "SoundMark" true means muted.
    isSoundOn = !engine::UserDefault::getInstance()->getBoolForKey("SoundMark", false);
}

bool SingletonState::useLocalLeaderboard() const
{
    return GameCenterBridge::hasScoreLists();
}

bool SingletonState::isChinese()
{
    engine::Application* app = engine::Application::getInstance();
    return app && app->getCurrentLanguage() == engine::LanguageType::CHINESE;
}

int SingletonState::pickMatchDifficulty()
{
    // Mode 100 takes next32() % 5 + 2, so a draw of 7 gives difficulty 4. Mode 0 flips between 4
    // and 6. Any other mode keeps the current value, which is returned in every case.
    if (mode == 100)
        difficulty = 2 + static_cast<int>(GameRandom::next32() % 5);
    else if (mode == 0)
        difficulty = GameRandom::uniform() < 0.5 ? 4 : 6;
    return difficulty;
}

void SingletonState::toggleSound()
{
    isSoundOn = !isSoundOn;
    // Written inverted, to match the read in the constructor.
    engine::UserDefault::getInstance()->setBoolForKey("SoundMark", !isSoundOn);
}

unsigned int SingletonState::playEffect(const char* file)
{
    if (!isSoundOn || !file)
        return 0;
    // Plays once, unlooped, with pitch 1, pan 0 and gain 1.
    return audio::SimpleAudioEngine::getInstance()->playEffect(file, false, 1.0f, 0.0f, 1.0f);
}

engine::Action* SingletonState::createFrameAnimation(const char* name, int frameCount, int forever, float delay)
{
    engine::Vector<engine::SpriteFrame*> frames;
    engine::SpriteFrameCache* cache = engine::SpriteFrameCache::getInstance();
    for (int i = 0; i < frameCount; ++i) {
        char frameName[128];
        // For name "run" with 3 frames, this looks up run_00.png to run_02.png. A frame missing
        // from the cache is skipped, so the animation can be shorter than frameCount.
        std::snprintf(frameName, sizeof frameName, "%s_%02d.png", name, i);
        if (engine::SpriteFrame* frame = cache->getSpriteFrameByName(frameName))
            frames.pushBack(frame);
    }
    // One loop per Animate pass. Repeating, when wanted, comes from RepeatForever.
    engine::Animation* animation = engine::Animation::createWithSpriteFrames(frames, delay, 1);
    engine::Animate* animate = engine::Animate::create(animation);
    // Any value other than 1 returns the single pass.
    if (forever == 1)
        return engine::RepeatForever::create(animate);
    return animate;
}

bool SingletonState::openURL(const char* url)
{
    engine::Application* app = engine::Application::getInstance();
    // A null url is handed over as an empty string.
    return app && app->openURL(url ? url : "");
}

bool SingletonState::isModeUnlocked(int mode_, int difficulty_)
{
    // Only modes 1 and 2 have unlock rules. Any other mode is locked. Within these two modes,
    // difficulties other than 3, 4 and 5 are always open.
    if (mode_ != 1 && mode_ != 2)
        return false;
    const char* key = nullptr;
    double threshold = 0;
    switch (difficulty_) {
    case 3:
        // Difficulty 3 needs a stored 20 s under its key, 4 needs 40 s and 5 needs 60 s. For
        // example, a best of 39.5 under the normal key leaves 4 locked.
        key = mode_ == 1 ? "Korvanth.Easy" : "Survive_EasyScore";
        threshold = 20;
        break;
    case 4:
        key = mode_ == 1 ? "Korvanth.Normal" : "Survive_NormalScore";
        threshold = 40;
        break;
    case 5:
        key = mode_ == 1 ? "Korvanth.Hard" : "Survive_HardScore";
        threshold = 60;
        break;
    default:
        return true;
    }
    // The best time is stored as a double; read as a float, 19.9999999 would round up to 20.
    return storedBestTime(key) >= threshold;
}

double SingletonState::storedBestTime(const char* key)
{
    engine::UserDefault* settings = engine::UserDefault::getInstance();
    const double best = settings->getDoubleForKey(key, 0.0);
    // NaN fails both comparisons, so it is dropped as well.
    if (best >= 0.0 && best <= kMaxBestSeconds)
        return best;
    engine::log("settings: the best time under '%s' (%g s) cannot be a round's; dropped", key, best);
    settings->deleteValueForKey(key);
    return 0.0;
}

void SingletonState::showAd(int type, bool force)
{
    // Nothing happens unless force is set.
    if (!force)
        return;
    const bool chinese = isChinese();
    switch (type) {
    // Type 0 shows a banner, 1 hides banners, 2 rotates interstitials, and 4 shows the main full
    // ad with its flag set. Other types do nothing.
    case 0:
        if (chinese)
            AdBridge::showCnBanner(1);
        else
            AdBridge::showMainBanner(1);
        break;
    case 1:
        if (chinese)
            AdBridge::hideCnBanner();
        AdBridge::hideMainBanner();
        break;
    case 2:
        logAnalyticsEvent("interstitial");
        // interstitialTurn counts these calls. Outside Chinese devices, turns 1 and 2 show the
        // main full ad, and turn 3 shows the backup and resets the count to 0. On Chinese devices,
        // turn 3 shows the float window and resets the count, and earlier turns on a phone show
        // the Chinese full ad.
        interstitialTurn += 1;
        if (chinese) {
            if (interstitialTurn > 2) {
                AdBridge::showCnFloatWindow(false);
                interstitialTurn = 0;
            } else if (!isPad()) {
                AdBridge::showCnFullAd(false);
            } else if (interstitialTurn == 1) {
                AdBridge::showCnFloatWindow(false);
            } else {
                AdBridge::showMainFullAd(false);
            }
        } else {
            if (interstitialTurn > 2) {
                AdBridge::showBackupFullAd();
                interstitialTurn = 0;
            } else {
                AdBridge::showMainFullAd(false);
            }
        }
        // Every interstitial call clears the back-press count.
        backPressCount = 0;
        break;
    case 4:
        AdBridge::showMainFullAd(true);
        break;
    default:
        break;
    }
}
