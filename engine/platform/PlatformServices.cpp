/*
 * Free functions that pass platform requests on to the engine's analytics client, URL opener,
 * alerts and reachability checks. A null event id or scheme is ignored. A store link that fails to
 * open raises an alert in Chinese or English, following the current language. Network reachability
 * counts as false whenever the interfaces cannot be listed.
 */
#include "engine/platform/PlatformServices.h"

#include "engine/base/Log.h"
#include "engine/platform/Alert.h"
#include "engine/platform/Analytics.h"
#include "engine/platform/Application.h"
#include "engine/platform/Reachability.h"
#include "engine/platform/UrlOpener.h"

void logAnalyticsEvent(const char* eventId)
{
    if (eventId)
        engine::getAnalyticsClient()->logEvent(eventId);
}

bool canOpenAppScheme(const char* scheme)
{
    return scheme && engine::UrlOpener::canOpenScheme(scheme);
}

void openAppStorePage(const std::string& appId, const std::string& storeUrl)
{
    (void)appId; // there is no in-app store view here: the store's web page stands in
    // The result of opening the link decides the alert, so a link that opened shows nothing.
    showAppStoreErrorAlert(engine::UrlOpener::open(storeUrl));
}

void showAppStoreErrorAlert(bool loaded)
{
    if (loaded)
        return;
    engine::Application* app = engine::Application::getInstance();
    // Without an Application instance the English alert is shown.
    if (app && app->getCurrentLanguage() == engine::LanguageType::CHINESE)
        engine::Alerts::show("错误", "打开AppStore错误", "知道了");
    else
        engine::Alerts::show("Error Occur", "Error to open App Store.", "Ok");
}

bool isNetworkReachable()
{
    std::vector<engine::InterfaceState> interfaces;
    // A failed listing is logged and reported as unreachable.
    if (!engine::Reachability::listInterfaces(&interfaces)) {
        engine::log("Error. Could not recover network reachability flags");
        return false;
    }
    return engine::Reachability::isReachable(interfaces);
}
