#pragma once

#include <string>

// Platform services that engine and game code call directly.

// Reports one named event to the usage-analytics client.
void logAnalyticsEvent(const char* eventId);

// Whether links of "<scheme>://" can be opened (another app of that scheme is installed).
bool canOpenAppScheme(const char* scheme);

// Shows another app's store page: opens its store link; a link that cannot be opened
// brings up the store error alert.
void openAppStorePage(const std::string& appId, const std::string& storeUrl);

// The alert for a store page that did not load; nothing when it loaded.
void showAppStoreErrorAlert(bool loaded);

// Whether the network is reachable, from the interfaces' state alone.
bool isNetworkReachable();
