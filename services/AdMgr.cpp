/*
 * Builds the cross-promotion list once, when the singleton is first made, from the config file's
 * "Apps" array. It keeps only entries that have every string value, and drops apps that are
 * installed, answered more than twice or answered too recently. Each app's history lives in
 * UserDefault under its app id followed by one of the key constants. chooseApp then picks one
 * remaining app at random, skipping the one shown last, and showAdUI presents it through the
 * presentPopup hook; the popup's yes button calls answer, which records the click. Hooks are
 * filled with defaults on every use, so members left unset fall back to the platform services.
 */
#include "services/AdMgr.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include "engine/2d/Node.h"
#include "engine/2d/Scene.h"
#include "engine/2d/actions/ActionInstant.h"
#include "engine/2d/actions/ActionInterval.h"
#include "engine/2d/actions/ActionManager.h"
#include "engine/base/FileUtils.h"
#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/director/Director.h"
#include "engine/platform/PlatformServices.h"
#include "services/AdUI.h"
#include "services/WallClock.h"

namespace {

// The singleton: getInstance creates it on first use and destroyInstance deletes it, so the next
// getInstance reads the config and the store afresh.
std::unique_ptr<AdMgr> s_instance;
// The constructor reads these, and so do chooseApp, showAdUI and answer on every call. Hooks set
// after construction therefore still change choosing, presenting and opening; only the config file
// and the install check are fixed at construction.
AdMgr::Hooks s_hooks;

const char* const kClickTimes = "AD_CLICK_TIMES_KEY";
const char* const kLastClickTime = "AD_LAST_CLICK_TIME_KEY";
const char* const kLastShowAppId = "AD_LAST_SHOW_APP_ID";

// Returns a copy in which each empty member is replaced and each set member is left as it is;
// s_hooks itself is never changed here.
AdMgr::Hooks withDefaults(AdMgr::Hooks hooks)
{
    if (hooks.configFile.empty())
        hooks.configFile = "AdConfig.plist";
    if (!hooks.canOpenAppScheme)
        hooks.canOpenAppScheme = [](const std::string& scheme) { return canOpenAppScheme(scheme.c_str()); };
    if (!hooks.openAppStorePage)
        hooks.openAppStorePage = [](const std::string& id, const std::string& url) { openAppStorePage(id, url); };
    if (!hooks.isNetworkReachable)
        hooks.isNetworkReachable = [] { return isNetworkReachable(); };
    if (!hooks.random)
        hooks.random = [] {
            static std::random_device device;
            return static_cast<uint32_t>(device());
        };
    // Returns false only when the director has no running scene. Otherwise it adds the popup, when
    // one could be built, at z-order 10000, so it lies above children with a lower z-order.
    if (!hooks.presentPopup)
        hooks.presentPopup = [](const AdMgr::AppInfo& app) {
            engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
            if (!scene)
                return false;
            if (AdUI* popup = AdUI::create(app))
                scene->addChild(popup, 10000);
            return true;
        };
    return hooks;
}

// The stored text of a time; anything that is not a number counts as never.
long long parseTime(const std::string& text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // strtoll leaves end at the start when it reads no digits, so "" and "abc" give -1, while a
    // text such as "12abc" still gives 12.
    return (end == text.c_str()) ? -1 : value;
}

// Sets *complete to false when the key is missing or its value is not a string, and never sets it
// back to true, so one flag gathers the result of several calls.
std::string stringOf(const engine::ValueMap& entry, const char* key, bool* complete)
{
    auto it = entry.find(key);
    if (it == entry.end() || it->second.getType() != engine::Value::Type::STRING) {
        *complete = false;
        return std::string();
    }
    return it->second.asString();
}

} // namespace

void AdMgr::setHooks(Hooks hooks)
{
    s_hooks = std::move(hooks);
}

AdMgr* AdMgr::getInstance()
{
    if (!s_instance)
        s_instance.reset(new AdMgr());
    return s_instance.get();
}

void AdMgr::destroyInstance()
{
    s_instance.reset();
}

AdMgr::AdMgr()
{
    // The config name and the scheme check come from these hooks once; entries are filtered here
    // and never again.
    const Hooks hooks = withDefaults(s_hooks);
    engine::ValueMap config = engine::FileUtils::getInstance()->getValueMapFromFile(hooks.configFile);
    auto appsIt = config.find("Apps");
    // A missing or non-array "Apps" leaves the list empty, and chooseApp then does nothing.
    if (appsIt == config.end() || appsIt->second.getType() != engine::Value::Type::VECTOR) {
        engine::log("AdMgr: no app list in %s", hooks.configFile.c_str());
        return;
    }
    engine::UserDefault* store = engine::UserDefault::getInstance();
    for (const engine::Value& value : appsIt->second.asValueVector()) {
        if (value.getType() != engine::Value::Type::MAP)
            continue;
        const engine::ValueMap& entry = value.asValueMap();
        bool complete = true;
        AppInfo app;
        app.app_id = stringOf(entry, "app_id", &complete);
        app.app_name = stringOf(entry, "app_name", &complete);
        app.app_scheme_url = stringOf(entry, "app_scheme_url", &complete);
        app.app_ios_url = stringOf(entry, "app_ios_url", &complete);
        app.app_res_name_en = stringOf(entry, "app_res_name_en", &complete);
        app.app_res_name_cn = stringOf(entry, "app_res_name_cn", &complete);
        app.app_android_url_en = stringOf(entry, "app_android_url_en", &complete);
        app.app_android_url_cn = stringOf(entry, "app_android_url_cn", &complete);
        app.app_package_name = stringOf(entry, "app_package_name", &complete);
        // Every value is required: an entry without them could not be shown or opened.
        if (!complete || app.app_id.empty()) {
            engine::log("AdMgr: an app entry lacks a required value; skipped");
            continue;
        }
        const long long now = WallClock::get()->now();
        // Example: a never-answered app reads the default "-1", so lastClick is -1 and now -
        // lastClick is now + 1, which passes the gap test below for any now of 86400 or more.
        const long long lastClick = parseTime(store->getStringForKey((app.app_id + kLastClickTime).c_str(), "-1"));
        const int clicks = store->getIntegerForKey((app.app_id + kClickTimes).c_str(), 0);
        const bool installed = hooks.canOpenAppScheme(app.app_scheme_url);
        // An app is kept only with at most two answers, when not installed and with a gap over
        // 86400 since its last answer; with a duplicate app_id, emplace keeps the first entry. An
        // installed app gets its count set to 3, so it fails the first test on every later launch,
        // even after it is removed from the device.
        if (clicks <= 2 && !installed && now - lastClick > 86400) {
            _apps.emplace(app.app_id, app);
        } else if (installed) {
            store->setIntegerForKey((app.app_id + kClickTimes).c_str(), 3);
            store->flush();
        }
    }
}

void AdMgr::chooseApp()
{
    if (_apps.empty())
        return;
    engine::UserDefault* store = engine::UserDefault::getInstance();
    // The last shown app is erased only when another one remains, so a single app is offered on
    // every launch; the erase lasts as long as this manager. Example: apps {a, b, c} with b shown
    // last leave {a, c}, and random() % 2 picks the entry at that position in id order.
    if (_apps.size() > 1)
        _apps.erase(store->getStringForKey(kLastShowAppId, "-1"));
    const Hooks hooks = withDefaults(s_hooks);
    auto it = _apps.begin();
    std::advance(it, hooks.random() % _apps.size());
    _current = it->second;
    // Stored before showing, so the next launch skips this app even if the popup never appears.
    store->setStringForKey(kLastShowAppId, _current.app_id);
    store->flush();
    showAdUI();
}

void AdMgr::showAdUI()
{
    const Hooks hooks = withDefaults(s_hooks);
    // With no network nothing is shown and no retry is scheduled.
    if (!hooks.isNetworkReachable())
        return;
    if (hooks.presentPopup(_current))
        return;
    // No scene runs yet: try again in a tenth of a second.
    engine::Node* timer = engine::Node::create();
    // The retry calls showAdUI again through getInstance, so it repeats every 0.1 seconds until a
    // scene runs or the network check fails.
    auto* retry = engine::Sequence::create(engine::DelayTime::create(0.1f),
                                           engine::CallFunc::create([] { AdMgr::getInstance()->showAdUI(); }));
    engine::Director::getInstance()->getActionManager()->addAction(retry, timer, false);
}

void AdMgr::answer(const AppInfo& app)
{
    const Hooks hooks = withDefaults(s_hooks);
    hooks.openAppStorePage(app.app_id, app.app_ios_url);
    engine::UserDefault* store = engine::UserDefault::getInstance();
    char now[32];
    // The time is stored as decimal text because parseTime reads it back with strtoll; the buffer
    // is large enough for any long long.
    std::snprintf(now, sizeof now, "%lld", WallClock::get()->now());
    store->setStringForKey((app.app_id + kLastClickTime).c_str(), now);
    const std::string clicksKey = app.app_id + kClickTimes;
    // The constructor tests this count against 2, so the third answer removes the app from the
    // next launch's list.
    store->setIntegerForKey(clicksKey.c_str(), store->getIntegerForKey(clicksKey.c_str(), 0) + 1);
    store->flush();
}
