#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The rating prompt and the reminder notifications. Each use of a version is counted; after
// three days of use (and five days after "Remind me later") the player is asked once to rate
// this version. The counters start again when the app's version changes.
class Pellimora
{
public:
    // The prompt as it would be shown: buttons 0 (refuse), 1 (rate), 2 (remind me later).
    struct RatingAlert
    {
        std::string title;
        std::string message;
        std::vector<std::string> buttons;
    };

    // The platform's services, replaceable so that tests can see what would have happened.
    struct Hooks
    {
        std::function<std::string()> bundleVersion;                  // the app's build version
        std::function<bool()> connectedToNetwork;                    // reachability only; no request is sent
        std::function<bool()> isChinese;                             // the prompt's language
        std::function<void(const RatingAlert&)> presentAlert;        // shows the prompt
        std::function<void()> dismissAlert;                          // takes a shown prompt away
        std::function<void(const std::string& url)> openStorePage;   // opens a store link
        std::string storePage;                                       // the game's store page
    };

    static Pellimora* sharedInstance();
    // Drops the shared instance (tests).
    static void destroyInstance();

    void setHooks(Hooks hooks);

    // Each counts one use and prompts when allowed and the conditions are met.
    static void appLaunched(bool canPromptForRating = true);
    static void appEnteredForeground(bool canPromptForRating);
    static void userDidSignificantEvent(bool canPromptForRating);
    static void appWillResignActive();
    // Replaces every scheduled reminder by the fixed schedule counted from now.
    static void createLocalNotification(const char* text);
    static void rateApp();

    bool ratingConditionsHaveBeenMet();
    void incrementUseCount();
    void incrementSignificantEventCount();
    void incrementAndRate(bool canPrompt);
    void incrementSignificantEventAndRate(bool canPrompt);
    bool connectedToNetwork();
    void showRatingAlert();
    void hideRatingAlert();
    void alertViewClickedButtonAtIndex(int index);

    bool isAlertShown() const { return _alertShown; }

    // The day offsets (1, 4, 7, ...) of the reminder schedule.
    static std::vector<int> reminderDays();
    // Compares dotted version strings by their numbers: "1.10" is after "1.9", "1.0" equals "1".
    static int compareVersions(const std::string& a, const std::string& b);

private:
    Pellimora();
    void incrementCounter(bool significant);
    std::string currentVersion();

    Hooks _hooks;
    // The counters are read and written as a whole by every caller, whatever its thread.
    std::recursive_mutex _mutex;
    bool _alertShown = false;
};
