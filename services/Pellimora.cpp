/*
 * Tracks, per app version, how often the app is launched or brought to the foreground and how many
 * significant events occur, and decides from those stored counters whether to present a rating
 * alert. The static entry points reach the shared instance, whose recursive mutex lets the public
 * methods call the locked counting and checking helpers on the same thread. The answer to the
 * alert is stored in UserDefault as declined, rated or a reminder date, and a new version resets
 * all of it. Hooks supply the version, the network state, the language, the alert display and the
 * store opening, and createLocalNotification schedules a fixed series of reminders.
 */
#include "services/Pellimora.h"

#include <cstdlib>
#include <memory>

#include "engine/base/Log.h"
#include "engine/base/UserDefault.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlatformServices.h"
#include "engine/platform/UrlOpener.h"
#include "services/LocalNotifications.h"
#include "services/WallClock.h"

namespace {

const char* const kCurrentVersion = "kPellimoraCurrentVersion";
const char* const kFirstUseDate = "kPellimoraFirstUseDate";
const char* const kUseCount = "kPellimoraUseCount";
const char* const kSignificantEventCount = "kPellimoraSignificantEventCount";
const char* const kRatedCurrentVersion = "kPellimoraRatedCurrentVersion";
const char* const kDeclinedToRate = "kPellimoraDeclinedToRate";
const char* const kReminderRequestDate = "kPellimoraReminderRequestDate";

const char* const kProductName = "Tallomere";
// Both intervals are compared with differences of WallClock::now() values, the same clock the
// stored dates come from.
const long long kDaysUntilPrompt = 259200;
const long long kRemindInterval = 432000;

std::unique_ptr<Pellimora> s_instance;
std::mutex s_instanceMutex;

// Only the first "%@" is replaced, and a format without one is returned unchanged. Example: "Rate
// %@" becomes "Rate " followed by the product name.
std::string withName(const std::string& format)
{
    std::string text = format;
    const size_t at = text.find("%@");
    if (at != std::string::npos)
        text.replace(at, 2, kProductName);
    return text;
}

Pellimora::Hooks defaultHooks()
{
    Pellimora::Hooks hooks;
    // An empty version by default; with it, every call compares "" with "" and counts as the same
    // version.
    hooks.bundleVersion = [] { return std::string(); };
    hooks.connectedToNetwork = [] { return isNetworkReachable(); };
    hooks.isChinese = [] {
        engine::Application* app = engine::Application::getInstance();
        return app && app->getCurrentLanguage() == engine::LanguageType::CHINESE;
    };
    hooks.presentAlert = [](const Pellimora::RatingAlert&) {};
    hooks.dismissAlert = [] {};
    // storePage is left empty here, so by default rateApp opens nothing.
    hooks.openStorePage = [](const std::string& url) { engine::UrlOpener::open(url); };
    return hooks;
}

} // namespace

Pellimora::Pellimora()
    : _hooks(defaultHooks())
{
}

Pellimora* Pellimora::sharedInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    if (!s_instance)
        s_instance.reset(new Pellimora());
    return s_instance.get();
}

void Pellimora::destroyInstance()
{
    std::lock_guard<std::mutex> lock(s_instanceMutex);
    s_instance.reset();
}

void Pellimora::setHooks(Hooks hooks)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Each member left empty falls back to its default separately; storePage is taken exactly as
    // passed.
    Hooks defaults = defaultHooks();
    if (!hooks.bundleVersion)
        hooks.bundleVersion = defaults.bundleVersion;
    if (!hooks.connectedToNetwork)
        hooks.connectedToNetwork = defaults.connectedToNetwork;
    if (!hooks.isChinese)
        hooks.isChinese = defaults.isChinese;
    if (!hooks.presentAlert)
        hooks.presentAlert = defaults.presentAlert;
    if (!hooks.dismissAlert)
        hooks.dismissAlert = defaults.dismissAlert;
    if (!hooks.openStorePage)
        hooks.openStorePage = defaults.openStorePage;
    _hooks = std::move(hooks);
}

void Pellimora::appLaunched(bool canPromptForRating)
{
    sharedInstance()->incrementAndRate(canPromptForRating);
}

void Pellimora::appEnteredForeground(bool canPromptForRating)
{
    sharedInstance()->incrementAndRate(canPromptForRating);
}

void Pellimora::userDidSignificantEvent(bool canPromptForRating)
{
    sharedInstance()->incrementSignificantEventAndRate(canPromptForRating);
}

void Pellimora::appWillResignActive()
{
    sharedInstance()->hideRatingAlert();
}

std::string Pellimora::currentVersion()
{
    return _hooks.bundleVersion();
}

int Pellimora::compareVersions(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    // Example: "1.10" against "1.9" compares 1 with 1, then 10 with 9, and returns 1; "1.0"
    // against "1" compares 0 with a missing 0 and returns 0.
    while (i < a.size() || j < b.size()) {
        // One dotted component of each; a missing component counts as 0.
        unsigned long long x = 0;
        unsigned long long y = 0;
        while (i < a.size() && a[i] != '.') {
            if (a[i] >= '0' && a[i] <= '9')
                x = x * 10 + static_cast<unsigned>(a[i] - '0');
            else if (a != b) // a non-numeric part: only an identical text is the same version
                return a < b ? -1 : 1;
            ++i;
        }
        while (j < b.size() && b[j] != '.') {
            if (b[j] >= '0' && b[j] <= '9')
                y = y * 10 + static_cast<unsigned>(b[j] - '0');
            else if (a != b)
                return a < b ? -1 : 1;
            ++j;
        }
        if (x != y)
            return x < y ? -1 : 1;
        // Steps over the dot that ended each component, if there was one.
        if (i < a.size())
            ++i;
        if (j < b.size())
            ++j;
    }
    return 0;
}

void Pellimora::incrementCounter(bool significant)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    engine::UserDefault* store = engine::UserDefault::getInstance();
    const std::string version = currentVersion();
    std::string tracked = store->getStringForKey(kCurrentVersion, "");
    // The first call ever records the current version, so it then counts as the same version
    // instead of resetting everything.
    if (tracked.empty()) {
        tracked = version;
        store->setStringForKey(kCurrentVersion, version);
    }
    const double now = static_cast<double>(WallClock::get()->now());
    // The comparison is numeric, so "1.0" and "1" share one set of counters.
    if (compareVersions(tracked, version) == 0) {
        // The first-use date is set once per version, on the first counted use or event.
        if (store->getDoubleForKey(kFirstUseDate, 0.0) == 0.0)
            store->setDoubleForKey(kFirstUseDate, now);
        const char* key = significant ? kSignificantEventCount : kUseCount;
        store->setIntegerForKey(key, store->getIntegerForKey(key, 0) + 1);
    } else {
        store->setStringForKey(kCurrentVersion, version);
        // A new version restarts every counter with this call as the first. A use sets the
        // first-use date and a use count of 1, a significant event leaves the date at 0 and counts
        // one event, and any earlier decline, rating or reminder is forgotten.
        store->setDoubleForKey(kFirstUseDate, significant ? 0.0 : now);
        store->setIntegerForKey(kUseCount, significant ? 0 : 1);
        store->setIntegerForKey(kSignificantEventCount, significant ? 1 : 0);
        store->setBoolForKey(kRatedCurrentVersion, false);
        store->setBoolForKey(kDeclinedToRate, false);
        store->setDoubleForKey(kReminderRequestDate, 0.0);
    }
    store->flush();
}

void Pellimora::incrementUseCount()
{
    incrementCounter(false);
}

void Pellimora::incrementSignificantEventCount()
{
    incrementCounter(true);
}

bool Pellimora::ratingConditionsHaveBeenMet()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    engine::UserDefault* store = engine::UserDefault::getInstance();
    const double now = static_cast<double>(WallClock::get()->now());
    if (now - store->getDoubleForKey(kFirstUseDate, 0.0) < kDaysUntilPrompt)
        return false;
    if (store->getIntegerForKey(kUseCount, 0) < 0 || store->getIntegerForKey(kSignificantEventCount, 0) < 0)
        return false;
    if (store->getBoolForKey(kDeclinedToRate, false) || store->getBoolForKey(kRatedCurrentVersion, false))
        return false;
    // A zero reminder date, as after a version change, passes this test for any current time at
    // least kRemindInterval past zero.
    return now - store->getDoubleForKey(kReminderRequestDate, 0.0) >= kRemindInterval;
}

bool Pellimora::connectedToNetwork()
{
    // Only the interfaces' state is read; no request goes to any host.
    return _hooks.connectedToNetwork();
}

void Pellimora::incrementAndRate(bool canPrompt)
{
    // Counted on the caller's thread under the lock: the counting is a few store writes, and a
    // second thread would only race the first one for the same counters.
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    incrementUseCount();
    // The counter is bumped first, so this call is included. The shown flag stops a second alert
    // while one is up, and the network hook is asked only when every other test has passed.
    if (canPrompt && !_alertShown && ratingConditionsHaveBeenMet() && connectedToNetwork())
        showRatingAlert();
}

void Pellimora::incrementSignificantEventAndRate(bool canPrompt)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    incrementSignificantEventCount();
    if (canPrompt && !_alertShown && ratingConditionsHaveBeenMet() && connectedToNetwork())
        showRatingAlert();
}

void Pellimora::showRatingAlert()
{
    // Takes no lock itself; both of its callers already hold _mutex.
    RatingAlert alert;
    if (_hooks.isChinese()) {
        alert.title = withName("评价%@");
        alert.message = withName("如果你喜欢%@，请给我们打分评价，这将促使我们做的更好，谢谢支持！");
        // The button order is what alertViewClickedButtonAtIndex reads: 0 declines, 1 rates, 2
        // asks for a later reminder.
        alert.buttons = {"残暴拒绝", "打分评价", "以后再说"};
    } else {
        alert.title = withName("Rate %@");
        alert.message = withName("If you enjoy using %@, would you mind taking a moment to rate it? It won't take "
                                 "more than a minute. Thanks for your support!");
        alert.buttons = {"Brutal Refuse", withName("Rate %@"), "Remind me later"};
    }
    // Set before presentAlert, so a hook that answers at once through
    // alertViewClickedButtonAtIndex clears it again rather than leaving it set.
    _alertShown = true;
    _hooks.presentAlert(alert);
}

void Pellimora::hideRatingAlert()
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    if (!_alertShown)
        return;
    // Dismissed without an answer: nothing is recorded, so the prompt may come again.
    _alertShown = false;
    _hooks.dismissAlert();
}

void Pellimora::alertViewClickedButtonAtIndex(int index)
{
    std::lock_guard<std::recursive_mutex> lock(_mutex);
    // Any answer, including an unknown index, ends the alert; an unknown index records nothing.
    _alertShown = false;
    engine::UserDefault* store = engine::UserDefault::getInstance();
    switch (index) {
    case 0:
        store->setBoolForKey(kDeclinedToRate, true);
        store->flush();
        break;
    case 1:
        rateApp();
        break;
    case 2:
        store->setDoubleForKey(kReminderRequestDate, static_cast<double>(WallClock::get()->now()));
        store->flush();
        break;
    default:
        break;
    }
}

void Pellimora::rateApp()
{
    // Works on the shared instance and its lock. The rating is recorded before the store page
    // opens, so the prompt stays away whether or not a page is opened.
    Pellimora* self = sharedInstance();
    std::lock_guard<std::recursive_mutex> lock(self->_mutex);
    engine::UserDefault* store = engine::UserDefault::getInstance();
    store->setBoolForKey(kRatedCurrentVersion, true);
    store->flush();
    if (!self->_hooks.storePage.empty())
        self->_hooks.openStorePage(self->_hooks.storePage);
}

std::vector<int> Pellimora::reminderDays()
{
    std::vector<int> days;
    int step = 3;
    // The gaps grow with the day, because step grows by day / 30 after each day: 1, 4, 7 … 28, 31,
    // then 35, 40, 46, 53, 61, 71 and so on, up to the last day not past 360.
    for (int day = 1; day <= 360;) {
        days.push_back(day);
        step += day / 30;
        day += step;
    }
    return days;
}

void Pellimora::createLocalNotification(const char* text)
{
    // Earlier reminders are cleared first, so a repeated call replaces the schedule rather than
    // adding to it.
    LocalNotifications::cancelAll();
    const long long now = WallClock::get()->now();
    // A null text gives an empty body.
    const std::string body = text ? text : "";
    for (int day : reminderDays())
        LocalNotifications::schedule({now + static_cast<long long>(day) * 86400, body, "crash.mp3"});
}
