#pragma once

#include <string>

// Deployment values of the launch that must not live in the code: the analytics application
// key and the chat app's application id. They come from the environment and are never
// logged; a value of the wrong form is treated as absent.
struct AppSettings
{
    std::string analyticsKey; // 24 hexadecimal digits
    std::string chatAppId;    // two letters and 16 hexadecimal digits

    static AppSettings fromEnvironment();

    static bool isAnalyticsKey(const std::string& value);
    static bool isChatAppId(const std::string& value);
};
