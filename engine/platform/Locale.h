#pragma once

#include <string>

#include "engine/platform/ApplicationProtocol.h"

namespace engine {

// A locale identifier split into its parts: "zh_CN.UTF-8" and "zh-Hant-TW" both give a
// language and a region; the script, encoding and modifier are dropped.
struct LocaleParts
{
    std::string language;
    std::string region;
};

// The user's preferred language and region, read from the locale environment
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, in that order) unless the command line set one.
class PreferredLocale
{
public:
    // An identifier that takes the place of the environment ("--lang"); empty clears it.
    static void setOverride(const std::string& identifier);

    static LocaleParts parse(const std::string& identifier);

    // The first preferred language's code, lower case; "en" when nothing usable is set.
    static std::string languageCode();
    // The region of the first identifier that names one, exactly as written; empty if none.
    static std::string regionCode();
};

// Maps a language code by the engine's table; anything else is ENGLISH.
LanguageType languageTypeForCode(const std::string& code);

// Mainland China, Taiwan, Hong Kong and Macao, compared exactly ("cn" is not "CN").
bool isChineseRegion(const std::string& region);

} // namespace engine
