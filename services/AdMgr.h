#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// The cross-promotion of the maker's other apps: once per launch one app of "AdConfig.plist"
// that is worth showing is chosen (never the one shown last time when there is another) and
// offered in a popup. An app rests for a day after each answer, and is dropped for good after
// three answers or once it is seen installed.
class AdMgr
{
public:
    struct AppInfo
    {
        std::string app_id;
        std::string app_name;
        std::string app_scheme_url;
        std::string app_ios_url;
        std::string app_res_name_en;
        std::string app_res_name_cn;
        std::string app_android_url_en;
        std::string app_android_url_cn;
        std::string app_package_name;
    };

    // The platform services the manager and its popup use; tests replace them.
    struct Hooks
    {
        std::string configFile = "AdConfig.plist";
        std::function<bool(const std::string& scheme)> canOpenAppScheme;
        std::function<void(const std::string& appId, const std::string& url)> openAppStorePage;
        std::function<bool()> isNetworkReachable;
        std::function<uint32_t()> random;
        // Shows the popup of `app`; false when no scene runs yet (the manager then retries).
        std::function<bool(const AppInfo& app)> presentPopup;
    };

    static AdMgr* getInstance();
    static void destroyInstance();
    // Takes effect for the next manager built by getInstance(); empty members keep the defaults.
    static void setHooks(Hooks hooks);

    void chooseApp();
    void showAdUI();
    // A yes or a tap on the picture of `app`: its store page, the time and one more answer.
    void answer(const AppInfo& app);

    const std::map<std::string, AppInfo>& apps() const { return _apps; }
    const AppInfo& currentApp() const { return _current; }

private:
    AdMgr();

    std::map<std::string, AppInfo> _apps;
    AppInfo _current;
};
