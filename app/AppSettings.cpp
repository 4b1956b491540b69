/*
 * Reads two deployment values from environment variables and keeps each only when it has the
 * expected form. An unset, empty or malformed variable gives an empty string; only the malformed
 * case logs, naming the variable and not its value.
 */
#include "app/AppSettings.h"

#include <cctype>
#include <cstdlib>

#include "engine/base/Log.h"

namespace {

const char* const kAnalyticsKeyVariable = "LINEHEROES_ANALYTICS_KEY";
const char* const kChatAppIdVariable = "LINEHEROES_CHAT_APP_ID";

// Checks from index from to the end. From at or past the end passes, so callers fix the length
// first.
bool allHex(const std::string& s, size_t from)
{
    for (size_t i = from; i < s.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(s[i])))
            return false;
    }
    return true;
}

std::string readSetting(const char* name, bool (*valid)(const std::string&))
{
    const char* value = std::getenv(name);
    // An empty value counts as unset and is not logged.
    if (!value || !*value)
        return std::string();
    if (!valid(value)) {
        engine::log("%s is not of the expected form; ignored", name);
        return std::string();
    }
    return value;
}

} // namespace

bool AppSettings::isAnalyticsKey(const std::string& value)
{
    return value.size() == 24 && allHex(value, 0);
}

bool AppSettings::isChatAppId(const std::string& value)
{
    // The size test runs first and short-circuits, so indexes 0 and 1 exist: two letters, then 16
    // hex digits from index 2.
    return value.size() == 18 && std::isalpha(static_cast<unsigned char>(value[0])) &&
           std::isalpha(static_cast<unsigned char>(value[1])) && allHex(value, 2);
}

AppSettings AppSettings::fromEnvironment()
{
    AppSettings s;
    s.analyticsKey = readSetting(kAnalyticsKeyVariable, &AppSettings::isAnalyticsKey);
    s.chatAppId = readSetting(kChatAppIdVariable, &AppSettings::isChatAppId);
    return s;
}
